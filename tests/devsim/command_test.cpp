// The devsim command and the registry of device kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "devsim/command.h"
#include "devsim/profiles.h"
#include "lineclient.h"
#include "slottable.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using devsimtest::LineClient;
using kelvora::test::Bytes;
using kelvora::test::WithCrc;

}  // namespace

// Checks the devsim command from its arguments to a running line, and the registry that turns a
// kind name and an address into a device. ParseCommandLine is tested alone for the resulting
// device list; RunCommand is tested for exit codes, messages and the symbolic link, with a
// callback that runs while the line is up. Inside that callback a LineClient talks through the
// link as a real program would, with CRC. PrintTo stands outside the unnamed namespace so that
// GoogleTest can find it by the argument's type, and prints the address as a number instead of a
// character.
void PrintTo(const DeviceSpec& spec, std::ostream* os) { *os << spec.kind << '@' << int(spec.address); }

namespace {

// Owns a fresh directory for one test and removes it with its contents. An empty path means that
// it could not be made, so a test checks Path() before using it.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, which needs a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/devsim-cmd-XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(DevSimProfiles, GenericKindAndRegistry) {
    const auto names = ProfileNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "generic"), names.end());
    const auto generic = MakeDevice("generic", 17);
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->Address(), 17);
    // The generic block covers 0x0000 to 0x003F; 0x0040 is the first register outside it.
    EXPECT_TRUE(generic->IsWritable(0x0000));
    EXPECT_TRUE(generic->IsWritable(0x003F));
    EXPECT_FALSE(generic->HasRegister(0x0040));
    EXPECT_EQ(MakeDevice("no-such-kind", 1), nullptr);

    // The registry lives as long as the process: a fresh name on every run.
    static int run = 0;
    const std::string kind = "test-kind-" + std::to_string(++run);
    EXPECT_TRUE(RegisterProfile(kind, [](uint8_t address) {
        auto d = std::make_shared<SimDevice>(address);
        d->AddBlock(0x1000, 2, false);
        return d;
    }));
    EXPECT_TRUE(HasProfile(kind));
    // A taken name, a built-in one and an empty one are all refused.
    EXPECT_FALSE(RegisterProfile(kind, MakeGenericDevice));
    EXPECT_FALSE(RegisterProfile("generic", MakeGenericDevice));
    EXPECT_FALSE(RegisterProfile("", MakeGenericDevice));
    // The device tells which factory survived: 0x1001 comes from the lambda, while the refused
    // generic factory would have given it 0x0000.
    const auto made = MakeDevice(kind, 9);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->HasRegister(0x1001));
    EXPECT_FALSE(made->HasRegister(0x0000));
}

TEST(DevSimCommand, ParsesDevicesAndOptions) {
    std::string error;
    // Options may stand between devices, and the devices keep their order. 1 and 247 are the two
    // ends of the accepted address range.
    const auto line = ParseCommandLine({"generic@1", "--turnaround-us", "250", "--link", "/tmp/x", "generic@247"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->linkPath, "/tmp/x");
    ASSERT_TRUE(line->turnaround);
    EXPECT_EQ(*line->turnaround, std::chrono::microseconds(250));
    EXPECT_EQ(line->devices, (std::vector<DeviceSpec>{{"generic", 1}, {"generic", 247}}));
    // Without the option the turnaround stays unset, which differs from a turnaround of zero.
    EXPECT_FALSE(ParseCommandLine({"--link", "/tmp/x", "generic@1"}, error)->turnaround);
}

// --rows: the program's devices at their default addresses in slot order;
// a device given at one of those addresses takes its place, the others follow.
TEST(DevSimCommand, RowsPutEveryDeviceOfTheProgramOnTheLine) {
    std::string error;
    const auto line = ParseCommandLine({"--link", "/tmp/x", "generic@100", "--rows", "inverter-own@3"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_TRUE(line->rows);
    // The program's devices in slot order (a slot without its device here
    // does not compile).
    const auto programRows = kelvora::test::PerSlot<DeviceSpec>(
        {{"charger", 64}, {"inverter", 3}, {"bms", 238}, {"bmsv4", 8}, {"rcontrol", 16}, {"ups", 32}});
    std::vector<DeviceSpec> expected(programRows.begin(), programRows.end());
    // The match goes by address: inverter-own@3 replaces the inverter because both sit at 3, and
    // keeps its slot's place. generic@100 meets no row and goes to the end, though it was given
    // first.
    expected[kSlotInverter] = {"inverter-own", 3};
    expected.push_back({"generic", 100});
    EXPECT_EQ(line->devices, expected);
    // --rows counts as naming devices, so the "no devices" error does not arise.
    const auto alone = ParseCommandLine({"--rows", "--link", "/tmp/x"}, error);
    ASSERT_TRUE(alone) << error;
    EXPECT_EQ(alone->devices, std::vector<DeviceSpec>(programRows.begin(), programRows.end()));
    EXPECT_FALSE(ParseCommandLine({"--link", "/tmp/x", "generic@1"}, error)->rows);
}

TEST(DevSimCommand, MalformedCommandLinesExitWithUsage) {
    // Each case pairs arguments with a fragment that the error text must contain, mostly the
    // offending argument itself. Addresses 0 and 248 lie just outside the accepted range.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"generic@1"}, "--link"},
        {{"--link", "/tmp/x"}, "no devices"},
        {{"--link"}, "needs a value"},
        {{"--link", "/tmp/x", "generic@0"}, "generic@0"},
        {{"--link", "/tmp/x", "generic@248"}, "generic@248"},
        {{"--link", "/tmp/x", "generic@"}, "generic@"},
        {{"--link", "/tmp/x", "@5"}, "@5"},
        {{"--link", "/tmp/x", "generic@5x"}, "generic@5x"},
        {{"--link", "/tmp/x", "generic"}, "generic"},
        {{"--link", "/tmp/x", "generic@5", "generic@5"}, "twice"},
        {{"--link", "/tmp/x", "--turnaround-us", "-3", "generic@5"}, "-3"},
        {{"--link", "/tmp/x", "--turnaround-us"}, "needs a value"},
        {{"--link", "/tmp/x", "--baud", "9600", "generic@5"}, "--baud"},
        {{"--link", "/tmp/x", "thing@3"}, "unknown device kind: thing"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        bool ran = false;
        // The callback would run once the line is up, so `ran` staying false shows that the
        // command gave up before that.
        EXPECT_EQ(RunCommand(c.args, out, err, [&](PtyLine&) { ran = true; }), kExitUsage) << c.args.back();
        EXPECT_FALSE(ran);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("usage: devsim"), std::string::npos);
        // symlink_status looks at the link itself; following it would miss a link whose target is
        // gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("/tmp/x")));
    }
}

TEST(DevSimCommand, RunsTheLineAndRemovesTheLinkWhenStopped) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string link = dir.Path() / "ttyA";
    std::ostringstream out, err;
    std::string slavePath;
    // RunCommand returns after the callback does, so the checks on the live line belong inside it
    // and those on the clean-up after it.
    const int rc = RunCommand({"--link", link, "--turnaround-us", "500", "generic@5", "generic@6"}, out, err,
                              [&](PtyLine& line) {
                                  // Copied out because the expected output is compared after the
                                  // line has ended.
                                  slavePath = line.Path();
                                  EXPECT_TRUE(line.Running());
                                  EXPECT_EQ(std::filesystem::read_symlink(link), line.Path());
                                  // A failed ASSERT leaves just this lambda; the checks after
                                  // RunCommand still run.
                                  ASSERT_TRUE(line.Device(6));
                                  EXPECT_EQ(line.Device(6)->Turnaround(), std::chrono::microseconds(500));
                                  LineClient client(link);
                                  ASSERT_TRUE(client.IsOpen());
                                  // Writes 0x0033 to 0x003F, the last generic register. The reply
                                  // is 8 bytes: address, function, first register, count and CRC.
                                  EXPECT_EQ(client.Transact(WithCrc(Bytes({5, 0x10, 0x00, 0x3F, 0x00, 0x01, 0x02, 0x00, 0x33})), 8),
                                            WithCrc(Bytes({5, 0x10, 0x00, 0x3F, 0x00, 0x01})));
                                  EXPECT_EQ(client.Transact(WithCrc(Bytes({5, 0x03, 0x00, 0x3F, 0x00, 0x01})), 7),
                                            WithCrc(Bytes({5, 0x03, 0x02, 0x00, 0x33})));
                                  // Register 0x0040 does not exist, so device 6 sends the 5-byte
                                  // exception with code 2.
                                  EXPECT_EQ(client.Transact(WithCrc(Bytes({6, 0x03, 0x00, 0x40, 0x00, 0x01})), 5),
                                            WithCrc(Bytes({6, 0x83, 0x02})));
                              });
    EXPECT_EQ(rc, kExitOk) << err.str();
    EXPECT_EQ(out.str(), "devsim: " + link + " -> " + slavePath + "\n");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(slavePath.rfind("/dev/pts/", 0), 0u) << slavePath;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(DevSimCommand, LinkThatCannotBeMadeFails) {
    std::ostringstream out, err;
    bool ran = false;
    // The arguments are valid and the failure comes from the file system, hence kExitFailure and
    // not kExitUsage.
    EXPECT_EQ(RunCommand({"--link", "/nonexistent-dir/ttyA", "generic@1"}, out, err, [&](PtyLine&) { ran = true; }),
              kExitFailure);
    EXPECT_FALSE(ran);
    EXPECT_NE(err.str().find("/nonexistent-dir/ttyA"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kelvora::devsim
