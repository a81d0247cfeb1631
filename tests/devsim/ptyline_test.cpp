// The simulated line over a real pseudo-terminal: a client opens the slave
// path as the program does and exchanges frames with the devices.
//
// Silence is checked without waiting for a time-out: after a request that
// must stay unanswered the client sends a probe to another device; the line
// handles frames one after another, so the first bytes back must be the
// probe's reply.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "lineclient.h"
#include "testutil.h"

namespace kelvora::devsim {
namespace {

using devsimtest::LineClient;
using kelvora::test::Bytes;
using kelvora::test::Hex;
using kelvora::test::WaitUntil;
using kelvora::test::WithCrc;
using namespace std::chrono_literals;

constexpr uint8_t kDevice = 0x01;
constexpr uint8_t kProbe = 0x63;

// Two devices share one line: `device` has a register map made for the edge cases, and `probe`
// answers when a test needs to know that nothing else is on its way. Members are destroyed in
// reverse order, so the client goes before the line it is connected to.
class DevSimLine : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<SimDevice>(kDevice);
        // The map has three kinds of border that the exception cases use: 0x003F to 0x0040 goes
        // from writable to read-only without a gap, 0x0050 to 0x00FF is undefined, and 0x0100 to
        // 0x010F is a separate read-only block.
        device->AddBlock(0x0000, 0x40, true);
        device->AddBlock(0x0040, 0x10, false);
        device->AddBlock(0x0100, 0x10, false);
        probe = MakeGenericDevice(kProbe);
        // ProbeReply() expects this value, so a test must not change the probe's register 0. The
        // broadcast tests write registers 1 and 2 for that reason.
        probe->SetRegister(0, 0x5AA5);
        line.AddDevice(device);
        line.AddDevice(probe);
        line.Start();
        // A fatal failure in SetUp() makes gtest skip the test body, so the tests can rely on an
        // open client.
        ASSERT_TRUE(client.Open(line.Path())) << line.Path() << ": " << std::strerror(errno);
    }

    static Frame ProbeRequest() { return WithCrc(Bytes({kProbe, 0x03, 0x00, 0x00, 0x00, 0x01})); }
    static Frame ProbeReply() { return WithCrc(Bytes({kProbe, 0x03, 0x02, 0x5A, 0xA5})); }

    bool WaitForRequests(size_t n) {
        // The line works in its own thread, so its counter has to be polled. It counts every frame
        // cut from the stream, also noise and frames with a bad CRC, which is what lets
        // ExpectNoReply() wait for them.
        return WaitUntil([&] { return line.RequestCount() >= n; }, 2s);
    }
    // A reply is logged just after its last byte was written.
    bool WaitForReplies(size_t n) {
        return WaitUntil([&] { return line.ReplyCount() >= n; }, 2s);
    }

    // Sends the request, waits until the line has taken it as a frame and
    // checks that nothing came back before the probe's reply.
    void ExpectNoReply(const Frame& request) {
        // The count is taken before sending; taken afterwards it might already include this
        // request, and the wait would then run out.
        const size_t before = line.RequestCount();
        ASSERT_TRUE(client.Send(request));
        // The probe must not be sent before the line has closed this frame, since a damaged or
        // unknown frame may end only by silence and would swallow the probe's bytes.
        ASSERT_TRUE(WaitForRequests(before + 1)) << Hex(request);
        ExpectOnlyProbeReply();
    }

    void ExpectOnlyProbeReply() {
        ASSERT_TRUE(client.Send(ProbeRequest()));
        // The seven bytes are compared from the first one on, so a stray reply ahead of the
        // probe's shifts the data and fails the test.
        EXPECT_EQ(client.Receive(ProbeReply().size()), ProbeReply());
    }

    PtyLine line;
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<SimDevice> probe;
    LineClient client;
};

TEST_F(DevSimLine, ReadAndWriteAnsweredByteExact) {
    device->SetRegisters(0x0002, {0x0102, 0xFEDC, 0x8000});
    // Eleven bytes are three of header, six for the three registers and two of CRC. Each register
    // travels high byte first, so 0xFEDC arrives as FE DC.
    EXPECT_EQ(client.Transact(WithCrc(Bytes({0x01, 0x03, 0x00, 0x02, 0x00, 0x03})), 11),
              WithCrc(Bytes({0x01, 0x03, 0x06, 0x01, 0x02, 0xFE, 0xDC, 0x80, 0x00})));

    EXPECT_EQ(client.Transact(WithCrc(Bytes({0x01, 0x10, 0x00, 0x20, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78})), 8),
              WithCrc(Bytes({0x01, 0x10, 0x00, 0x20, 0x00, 0x02})));
    // The written values are checked in the device itself and then through a read, so an error
    // made alike in both directions of the line would still be noticed.
    EXPECT_EQ(device->Registers(0x20, 2), std::vector<uint16_t>({0x1234, 0x5678}));
    EXPECT_EQ(client.Transact(WithCrc(Bytes({0x01, 0x03, 0x00, 0x20, 0x00, 0x02})), 9),
              WithCrc(Bytes({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78})));
}

struct ExceptionCase {
    const char* name;
    Frame request;   // without CRC
    Frame reply;     // without CRC
};

class DevSimLineException : public DevSimLine, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(DevSimLineException, RefusedWithTheDevicesException) {
    const auto& c = GetParam();
    // Both sides are turned into hex text so that a failure prints readable frames. The two extra
    // bytes are the CRC.
    EXPECT_EQ(Hex(client.Transact(WithCrc(c.request), c.reply.size() + 2)), Hex(WithCrc(c.reply)));
    // Nothing more follows the exception.
    ExpectOnlyProbeReply();
}

// Count, byte count and the real number of data bytes are separate parameters so that the cases
// can make them contradict each other. The data are 0, 1, 2 and so on.
Frame WriteRequest(uint16_t first, uint16_t count, uint8_t byteCount, size_t dataBytes) {
    Frame f{kDevice, 0x10, uint8_t(first >> 8), uint8_t(first), uint8_t(count >> 8), uint8_t(count), byteCount};
    for (size_t i = 0; i < dataBytes; ++i) f.push_back(uint8_t(i));
    return f;
}

// The reply carries the function with its top bit set (0x2B gives 0xAB) and then the code: 1
// unknown function, 2 address, 3 count or length. The cases also fix the order of the checks:
// reading 126 registers from 0 goes beyond the block as well, yet gives 3, while 125, the largest
// count allowed, gives 2. Writing 124 registers gives 3 in the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevSimLineException,
    ::testing::Values(
        ExceptionCase{"ReadCountZero", {1, 0x03, 0x00, 0x00, 0x00, 0x00}, {1, 0x83, 0x03}},
        ExceptionCase{"ReadCount126", {1, 0x03, 0x00, 0x00, 0x00, 0x7E}, {1, 0x83, 0x03}},
        ExceptionCase{"ReadExtraByte", {1, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00}, {1, 0x83, 0x03}},
        ExceptionCase{"ReadCount125BeyondBlocks", {1, 0x03, 0x00, 0x00, 0x00, 0x7D}, {1, 0x83, 0x02}},
        ExceptionCase{"ReadBetweenBlocks", {1, 0x03, 0x00, 0x50, 0x00, 0x01}, {1, 0x83, 0x02}},
        ExceptionCase{"ReadPartlyOutside", {1, 0x03, 0x00, 0x4F, 0x00, 0x02}, {1, 0x83, 0x02}},
        ExceptionCase{"ReadPastLastRegister", {1, 0x03, 0xFF, 0xFF, 0x00, 0x02}, {1, 0x83, 0x02}},
        ExceptionCase{"WriteReadOnlyBlock", WriteRequest(0x0040, 1, 2, 2), {1, 0x90, 0x02}},
        ExceptionCase{"WriteIntoReadOnlyBlock", WriteRequest(0x003F, 2, 4, 4), {1, 0x90, 0x02}},
        ExceptionCase{"WriteUndefined", WriteRequest(0x0200, 1, 2, 2), {1, 0x90, 0x02}},
        ExceptionCase{"WriteCountZero", WriteRequest(0x0000, 0, 0, 0), {1, 0x90, 0x03}},
        ExceptionCase{"WriteCount124", WriteRequest(0x0000, 124, 248, 248), {1, 0x90, 0x03}},
        ExceptionCase{"WriteByteCountNotTwiceCount", WriteRequest(0x0000, 2, 2, 2), {1, 0x90, 0x03}},
        ExceptionCase{"WriteFewerBytesThanByteCount", WriteRequest(0x0000, 2, 4, 2), {1, 0x90, 0x03}},
        ExceptionCase{"WriteMoreBytesThanByteCount", WriteRequest(0x0000, 1, 2, 4), {1, 0x90, 0x03}},
        ExceptionCase{"Function04", {1, 0x04, 0x00, 0x00, 0x00, 0x01}, {1, 0x84, 0x01}},
        ExceptionCase{"Function06", {1, 0x06, 0x00, 0x00, 0x00, 0x01}, {1, 0x86, 0x01}},
        ExceptionCase{"Function2B", {1, 0x2B, 0x0E, 0x01, 0x00}, {1, 0xAB, 0x01}}),
    [](const ::testing::TestParamInfo<ExceptionCase>& info) { return std::string(info.param.name); });

TEST_F(DevSimLine, WriteIntoReadOnlyChangesNothing) {
    device->SetRegister(0x003F, 0x1111);
    // The request would put 0x0001 into 0x003F, which is writable, and 0x0203 into 0x0040, which
    // is not. The write has to be refused as a whole, so even the writable register keeps 0x1111.
    client.Transact(WithCrc(WriteRequest(0x003F, 2, 4, 4)), 5);
    EXPECT_EQ(device->Registers(0x003F, 2), std::vector<uint16_t>({0x1111, 0}));
}

TEST_F(DevSimLine, BroadcastWriteExecutedByAllAndNotAnswered) {
    // Address 0 is the Modbus broadcast: every device carries out the write and none replies, as
    // several replies would collide on the line.
    ExpectNoReply(WithCrc(Bytes({0x00, 0x10, 0x00, 0x01, 0x00, 0x01, 0x02, 0xCA, 0xFE})));
    EXPECT_EQ(device->Register(1), 0xCAFE);
    EXPECT_EQ(probe->Register(1), 0xCAFE);
    // A broadcast read is not answered either.
    ExpectNoReply(WithCrc(Bytes({0x00, 0x03, 0x00, 0x00, 0x00, 0x01})));
}

TEST_F(DevSimLine, UnknownAddressAndBadCrcAreNotAnswered) {
    // No device on this line has address 2.
    ExpectNoReply(WithCrc(Bytes({0x02, 0x03, 0x00, 0x00, 0x00, 0x01})));
    Frame bad = WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x01}));
    bad.back() ^= 0x01;
    ExpectNoReply(bad);
    bad = WithCrc(Bytes({kDevice, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x07}));
    // Byte 8 is the low data byte, so 0x07 becomes 0x87 under a CRC that no longer fits. Register
    // 0 staying 0 shows that the write was dropped and not merely left unanswered.
    bad[8] ^= 0x80;   // a data byte hit on the wire
    ExpectNoReply(bad);
    EXPECT_EQ(device->Register(0), 0);
}

TEST_F(DevSimLine, FramesCutByLengthAndBySilence) {
    // Two requests in one write: each is complete by its length.
    Frame two = WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x01}));
    const Frame write = WithCrc(Bytes({kDevice, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x09}));
    // The 8 bytes of the read and the 11 of the write go out together, with no silence between
    // them to mark the border.
    two.insert(two.end(), write.begin(), write.end());
    const Frame replies = [] {
        // The read must still return 0, because it comes before the write that stores 9. This
        // shows that the frames are handled in the order of arrival.
        Frame r = WithCrc(Bytes({kDevice, 0x03, 0x02, 0x00, 0x00}));
        const Frame w = WithCrc(Bytes({kDevice, 0x10, 0x00, 0x00, 0x00, 0x01}));
        r.insert(r.end(), w.begin(), w.end());
        return r;
    }();
    EXPECT_EQ(client.Transact(two, replies.size()), replies);

    // Noise, then (after the silence has ended it) a request.
    ASSERT_TRUE(client.Send(Bytes({0xAA, 0xBB, 0xCC})));
    // The two joined requests were frames one and two, so the noise is the third. Sending on
    // before it is closed would glue the next request to it.
    ASSERT_TRUE(WaitForRequests(3));
    EXPECT_EQ(client.Transact(WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x01})), 7),
              WithCrc(Bytes({kDevice, 0x03, 0x02, 0x00, 0x09})));
    const auto requests = line.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].bytes, Bytes({0xAA, 0xBB, 0xCC}));
}

TEST_F(DevSimLine, RequestWithAPauseShorterThanTheSilenceIsOneFrame) {
    // The silence is set far above the 20 ms pause, so a slow machine does not cut the frame by
    // chance.
    line.SetFrameSilence(300ms);
    const Frame request = WithCrc(Bytes({kDevice, 0x10, 0x00, 0x05, 0x00, 0x01, 0x02, 0x12, 0x34}));
    // The first four bytes end after the register number, so the line cannot yet know the length
    // of the request.
    ASSERT_TRUE(client.Send(Frame(request.begin(), request.begin() + 4)));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(client.Send(Frame(request.begin() + 4, request.end())));
    EXPECT_EQ(client.Receive(8), WithCrc(Bytes({kDevice, 0x10, 0x00, 0x05, 0x00, 0x01})));
    const auto requests = line.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, request);
}

TEST_F(DevSimLine, LogRecordsRequestsAndRepliesInOrder) {
    const Frame read = WithCrc(Bytes({kDevice, 0x03, 0x01, 0x00, 0x00, 0x01}));
    Frame bad = WithCrc(Bytes({kDevice, 0x03, 0x01, 0x01, 0x00, 0x01}));
    bad[7] ^= 0xFF;
    const Frame refused = WithCrc(Bytes({kDevice, 0x03, 0x02, 0x00, 0x00, 0x01}));
    std::vector<Frame> received;
    received.push_back(client.Transact(read, 7));
    ExpectNoReply(bad);
    received.push_back(client.Transact(refused, 5));
    // The client can have the last reply in hand before the line has logged it, so the log is read
    // only after this wait.
    ASSERT_TRUE(WaitForReplies(3));

    const auto requests = line.Requests();
    const auto replies = line.Replies();
    // Four requests, because ExpectNoReply() adds its probe after the bad one. There are only
    // three replies, as the bad frame has none.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].bytes, read);
    EXPECT_EQ(requests[1].bytes, bad);
    EXPECT_EQ(requests[2].bytes, ProbeRequest());
    EXPECT_EQ(requests[3].bytes, refused);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].bytes, received[0]);
    EXPECT_EQ(replies[1].bytes, ProbeReply());
    EXPECT_EQ(replies[2].bytes, received[1]);
    EXPECT_EQ(received[1], WithCrc(Bytes({kDevice, 0x83, 0x02})));
    // Each reply starts after its request ended, and after the turnaround.
    const std::pair<size_t, size_t> pairs[] = {{0, 0}, {2, 1}, {3, 2}};
    // Each pair is a request index and its reply index. Request 1 got no reply, so from there on
    // the reply index is one behind.
    for (const auto& [q, r] : pairs) {
        EXPECT_LE(requests[q].start, requests[q].end);
        EXPECT_GE(replies[r].start - requests[q].end, device->Turnaround());
        EXPECT_LE(replies[r].start, replies[r].end);
    }
    for (size_t i = 1; i < requests.size(); ++i) EXPECT_LE(requests[i - 1].end, requests[i].start);

    // Clearing sets the counts back to 0 too, unlike the log limit, which drops old frames but
    // leaves the counts alone.
    line.ClearLog();
    EXPECT_EQ(line.RequestCount(), 0u);
    EXPECT_EQ(line.ReplyCount(), 0u);
}

// A line that runs for hours keeps only its newest frames; the counts go on.
TEST_F(DevSimLine, TheLogKeepsOnlyTheNewestFrames) {
    EXPECT_EQ(PtyLine::kMaxLoggedFrames, 20000u);
    line.SetLogLimit(2);
    // Even rounds read one register (7 bytes back), odd rounds two (9 bytes). The requests differ
    // so that the survivors can be told apart: rounds 3 and 4 remain, which asked for two
    // registers and then one.
    for (int i = 0; i < 5; ++i) {
        const Frame read = WithCrc(Bytes({kDevice, 0x03, 0x01, 0x00, 0x00, uint8_t(1 + i % 2)}));
        client.Transact(read, i % 2 == 0 ? 7 : 9);
    }
    ASSERT_TRUE(WaitForReplies(5));
    EXPECT_EQ(line.RequestCount(), 5u);
    EXPECT_EQ(line.ReplyCount(), 5u);
    const auto requests = line.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, WithCrc(Bytes({kDevice, 0x03, 0x01, 0x00, 0x00, 0x02})));
    EXPECT_EQ(requests[1].bytes, WithCrc(Bytes({kDevice, 0x03, 0x01, 0x00, 0x00, 0x01})));
    EXPECT_EQ(line.Replies().size(), 2u);
}

TEST_F(DevSimLine, TurnaroundDelaysTheReply) {
    device->SetTurnaround(25ms);
    client.Transact(WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x01})), 7);
    ASSERT_TRUE(WaitForReplies(1));
    const auto requests = line.Requests();
    const auto replies = line.Replies();
    ASSERT_EQ(replies.size(), 1u);
    // The delay is measured from the end of the request to the start of the reply, both taken from
    // the line's own log, so the client's scheduling does not disturb it.
    EXPECT_GE(replies[0].start - requests[0].end, 25ms);
}

TEST_F(DevSimLine, FunctionHookReplyGetsItsCrc) {
    // The hook returns five bytes without a CRC, and the client has to receive seven.
    device->SetFunctionHook([](SimDevice&, const Frame& request) -> std::optional<Frame> {
        if (request[1] != 0x41) return std::nullopt;
        return Frame{request[0], 0x41, 0x02, 0x00, 0x10};
    });
    EXPECT_EQ(client.Transact(WithCrc(Bytes({kDevice, 0x41, 0x00})), 7),
              WithCrc(Bytes({kDevice, 0x41, 0x02, 0x00, 0x10})));
}

TEST_F(DevSimLine, ValuesSetWhileTheLineRunsAreReadWhole) {
    // A writer thread changes four registers at once; every reply must
    // carry one consistent set.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The counter wraps from 65535 to 0, which does no harm because only the equality of the
        // four registers counts.
        for (uint16_t v = 0; !stop; ++v) device->SetRegisters(0x0008, {v, v, v, v});
    });
    const Frame request = WithCrc(Bytes({kDevice, 0x03, 0x00, 0x08, 0x00, 0x04}));
    for (int i = 0; i < 30; ++i) {
        const Frame reply = client.Transact(request, 13);
        ASSERT_EQ(reply.size(), 13u);
        // Register 8 lies in bytes 3 and 4, register 9 in 5 and 6, register 11 in 9 and 10.
        // Comparing the first with its neighbour and with the last finds a set torn near the start
        // as well as near the end.
        EXPECT_EQ(Frame(reply.begin() + 3, reply.begin() + 5), Frame(reply.begin() + 5, reply.begin() + 7));
        EXPECT_EQ(Frame(reply.begin() + 3, reply.begin() + 5), Frame(reply.begin() + 9, reply.begin() + 11));
    }
    stop = true;
    writer.join();
}

TEST_F(DevSimLine, SymlinkToTheSlavePathRemovedWithTheLine) {
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/devsim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir(tmpl);
    const std::string link = dir / "ttyA";
    {
        // The inner block ends the life of `other` before the link is checked, since removing the
        // link is the work of its destruction.
        PtyLine other;
        other.AddDevice(MakeGenericDevice(4));
        // A stale link left by an earlier run is replaced.
        std::filesystem::create_symlink("/dev/pts/nonexistent", link);
        other.Link(link);
        EXPECT_EQ(std::filesystem::read_symlink(link), other.Path());
        EXPECT_EQ(other.LinkPath(), link);
        other.Start();
        LineClient viaLink(link);
        ASSERT_TRUE(viaLink.IsOpen());
        // The request names address 4, which only the device on `other` has, so the reply proves
        // that the link leads to that line.
        EXPECT_EQ(viaLink.Transact(WithCrc(Bytes({4, 0x03, 0x00, 0x3F, 0x00, 0x01})), 7),
                  WithCrc(Bytes({4, 0x03, 0x02, 0x00, 0x00})));
        // A file that is not a link is never replaced.
        const std::string file = dir / "file";
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_THROW(other.Link(file), std::system_error);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        std::filesystem::remove(file);
    }
    // symlink_status() looks at the link itself. A plain exists() would follow it and also report
    // false for a link left behind that points nowhere.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::filesystem::remove_all(dir);
}

TEST_F(DevSimLine, HangUpEndsTheClientsReadsAndRemovesTheSlavePath) {
    // The path is copied before the hang-up, as it is needed afterwards to show that it is gone.
    const std::string path = line.Path();
    line.HangUp();
    EXPECT_TRUE(line.HungUp());

    pollfd p{client.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0) << p.revents;
    uint8_t byte;
    const ssize_t n = ::read(client.Fd(), &byte, 1);
    // A read from a terminal whose other side has closed may report end of file or EIO, so both
    // are accepted.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << std::strerror(errno);

    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    LineClient again;
    EXPECT_FALSE(again.Open(path));

    // A second hang-up does nothing; the line stops cleanly.
    line.HangUp();
    line.Stop();
    EXPECT_FALSE(line.Running());
}

TEST_F(DevSimLine, HangUpFromAHookEndsTheLineWithoutAReply) {
    // A device that drops off the line on a command (as on a reset).
    device->SetWriteHook([this](SimDevice&, uint16_t first, const std::vector<uint16_t>&) {
        if (first == 0x0030) line.HangUp();
    });
    // Send() is used and not Transact(), because no reply is due and the client would only wait
    // for one.
    ASSERT_TRUE(client.Send(WithCrc(Bytes({kDevice, 0x10, 0x00, 0x30, 0x00, 0x01, 0x02, 0x00, 0x01}))));
    pollfd p{client.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0) << p.revents;
    // The client can see the hang-up before HungUp() reports it, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return line.HungUp(); }, 2s));
    // The write itself still counts; only its acknowledgement is lost with the line.
    EXPECT_EQ(device->Register(0x0030), 1);
    EXPECT_EQ(line.ReplyCount(), 0u);
}

TEST(DevSimLineStopped, HangUpWithoutTheThread) {
    PtyLine line;
    // The path exists as soon as the line is constructed, so a client can connect although Start()
    // was not called.
    LineClient client(line.Path());
    ASSERT_TRUE(client.IsOpen());
    line.HangUp();
    pollfd p{client.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    line.Start();   // an idle thread: nothing to read
    line.Stop();
}

// ---------------------------------------------------------------------------
// Faults

struct FaultCase {
    const char* name;
    Fault fault;
    size_t length;   // bytes the client gets
    // Checks the bytes received against the normal reply.
    std::function<void(const Frame& normal, const Frame& got)> check;
};

class DevSimFault : public DevSimLine, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DevSimFault, SeenOnTheWire) {
    const auto& c = GetParam();
    device->SetRegister(0x0000, 0x1234);
    const Frame request = WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x01}));
    const Frame normal = WithCrc(Bytes({kDevice, 0x03, 0x02, 0x12, 0x34}));
    // The fault is limited to one reply, so the same request can be sent again at the end to show
    // that the line is back to normal.
    line.SetFault(kDevice, c.fault.Times(1));

    // Length 0 marks a fault that leaves silence. Such a case has no check function, so this
    // branch must not call it.
    if (c.length == 0) {
        ExpectNoReply(request);
    } else {
        const Frame got = client.Transact(request, c.length);
        // The length has to be right before the check runs, because the checks take the frame
        // apart by position.
        ASSERT_EQ(got.size(), c.length) << Hex(got);
        c.check(normal, got);
        // Nothing more of it follows.
        ExpectOnlyProbeReply();
    }
    // Once only: the next reply is whole.
    EXPECT_FALSE(line.ActiveFault(kDevice));
    EXPECT_EQ(client.Transact(request, normal.size()), normal);
}

// The normal reply is 01 03 02 12 34 and two CRC bytes, seven in all. Truncate(3) takes three off
// the end and leaves 4. Reshape(n) sets the length without the CRC and then adds a fitting one, so
// 4 gives 6 bytes, 7 gives 9 and 250 gives 252.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DevSimFault,
    ::testing::Values(
        FaultCase{"NoReply", Fault::NoReply(), 0, nullptr},
        FaultCase{"BadCrc", Fault::BadCrc(), 7,
                  [](const Frame& normal, const Frame& got) {
                      EXPECT_EQ(Frame(got.begin(), got.end() - 2), Frame(normal.begin(), normal.end() - 2));
                      // The CRC is worked out again over the received body; a match would mean
                      // that the fault did nothing.
                      EXPECT_NE(WithCrc(Frame(got.begin(), got.end() - 2)), got);
                  }},
        FaultCase{"Truncate3", Fault::Truncate(3), 4,
                  [](const Frame& normal, const Frame& got) {
                      EXPECT_EQ(got, Frame(normal.begin(), normal.begin() + 4));
                  }},
        FaultCase{"GarbageGiven", Fault::Garbage({0xDE, 0xAD, 0xBE, 0xEF}), 4,
                  [](const Frame&, const Frame& got) { EXPECT_EQ(got, Bytes({0xDE, 0xAD, 0xBE, 0xEF})); }},
        FaultCase{"GarbageRandom", Fault::Garbage(), 7,
                  [](const Frame& normal, const Frame& got) {
                      EXPECT_NE(got, normal);
                      // Random bytes must not happen to form a frame with a valid CRC, or a client
                      // would accept them.
                      EXPECT_NE(WithCrc(Frame(got.begin(), got.end() - 2)), got);
                  }},
        FaultCase{"OtherAddress", Fault::OtherAddress(0x07), 7,
                  [](const Frame&, const Frame& got) {
                      // The CRC fits the changed address, so only a check of the address can
                      // reject this reply.
                      EXPECT_EQ(got, WithCrc(Bytes({0x07, 0x03, 0x02, 0x12, 0x34})));
                  }},
        FaultCase{"PatchFunction", Fault::Patch(1, 0x04), 7,
                  [](const Frame& normal, const Frame& got) {
                      EXPECT_EQ(got, WithCrc(Bytes({normal[0], 0x04, 0x02, 0x12, 0x34})));
                  }},
        FaultCase{"ReshapeShort", Fault::Reshape(4), 6,
                  [](const Frame& normal, const Frame& got) {
                      // The byte count still says 2 although one data byte follows, and the CRC is
                      // good: the contradiction shows only when the length is compared.
                      EXPECT_EQ(got, WithCrc(Bytes({normal[0], 0x03, 0x02, 0x12})));
                  }},
        FaultCase{"ReshapeCountAndPadding", Fault::Reshape(7, {{2, 0x04}}), 9,
                  [](const Frame& normal, const Frame& got) {
                      // Byte 2 is changed from 2 to 4 and two bytes are added, so the count agrees
                      // with the data again. What the added bytes hold is not checked.
                      EXPECT_EQ(Frame(got.begin(), got.begin() + 5), Bytes({normal[0], 0x03, 0x04, 0x12, 0x34}));
                      EXPECT_EQ(WithCrc(Frame(got.begin(), got.end() - 2)), got) << "a good CRC";
                  }},
        FaultCase{"ReshapeNoise250", Fault::Reshape(250), 252,
                  [](const Frame& normal, const Frame& got) {
                      EXPECT_EQ(Frame(got.begin(), got.begin() + 5), Frame(normal.begin(), normal.end() - 2));
                      EXPECT_EQ(WithCrc(Frame(got.begin(), got.end() - 2)), got) << "a good CRC";
                  }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(DevSimLine, SplitReplyComesInTwoHalvesWithAGap) {
    device->SetRegisters(0x0000, {0x0001, 0x0002, 0x0003});
    const Frame normal = WithCrc(Bytes({kDevice, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}));
    line.SetFault(kDevice, Fault::Split(150ms));
    ASSERT_TRUE(client.Send(WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x03}))));
    // Half of the 11 bytes is 5 by integer division, which leaves 6 for the second part.
    Frame got = client.Receive(normal.size() / 2);
    ASSERT_EQ(got.size(), normal.size() / 2);
    pollfd p{client.Fd(), POLLIN, 0};
    // A time-out of 0 makes poll() look once without waiting, so it finds nothing if the gap is
    // kept.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the second half came without a gap";
    const Frame rest = client.Receive(normal.size() - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, normal);
    ASSERT_TRUE(WaitForReplies(1));
    const auto replies = line.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, normal);
    // Both halves are logged as one reply, whose time span therefore includes the gap.
    EXPECT_GE(replies[0].end - replies[0].start, 150ms);
    // Until cleared.
    EXPECT_TRUE(line.ActiveFault(kDevice));
    line.ClearFault(kDevice);
    EXPECT_FALSE(line.ActiveFault(kDevice));
}

TEST_F(DevSimLine, FaultForNRepliesThenWholeAndOnlyForItsAddress) {
    const Frame write = WithCrc(Bytes({kDevice, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}));
    line.SetFault(kDevice, Fault::NoReply().Times(2));
    line.SetFault(0x30, Fault::BadCrc());   // an address nobody has
    // The device executes the write although its reply is lost.
    ExpectNoReply(write);
    EXPECT_EQ(device->Register(0), 1);
    ASSERT_TRUE(line.ActiveFault(kDevice));
    // The count goes down with each reply affected: 2 becomes 1 here, and the next one uses the
    // fault up.
    EXPECT_EQ(line.ActiveFault(kDevice)->remaining, 1);
    ExpectNoReply(write);
    EXPECT_EQ(client.Transact(write, 8), WithCrc(Bytes({kDevice, 0x10, 0x00, 0x00, 0x00, 0x01})));

    // Until cleared; a new fault replaces the old one.
    line.SetFault(kDevice, Fault::NoReply());
    ExpectNoReply(write);
    ExpectNoReply(write);
    // Setting a fault for an address that has one replaces it, so the reply comes back now, under
    // address 2.
    line.SetFault(kDevice, Fault::OtherAddress(2));
    EXPECT_EQ(client.Transact(write, 8), WithCrc(Bytes({0x02, 0x10, 0x00, 0x00, 0x00, 0x01})));
    line.ClearFaults();
    EXPECT_FALSE(line.ActiveFault(0x30));
    EXPECT_EQ(client.Transact(write, 8), WithCrc(Bytes({kDevice, 0x10, 0x00, 0x00, 0x00, 0x01})));
}

// ---------------------------------------------------------------------------
// Line settings

struct SettingsCase {
    const char* name;
    // A 0 in either field means that the device accepts any value there.
    LineSettings device;
    // The termios constant, not the speed as a number, which is why `baud` repeats it in plain
    // form.
    speed_t speed;
    bool twoStopBits;
    uint32_t baud;   // of `speed`
    bool answers;
};

class DevSimLineSettings : public DevSimLine, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(DevSimLineSettings, AnswersOnlyAtItsSettings) {
    const auto& c = GetParam();
    device->SetLine(c.device);
    ASSERT_TRUE(client.SetLine(c.speed, c.twoStopBits));
    // The line has to see the settings the client made on its side of the terminal, as the devices
    // are matched against them.
    EXPECT_EQ(line.CurrentLine(), (LineSettings{c.baud, uint8_t(c.twoStopBits ? 2 : 1)}));

    const Frame request = WithCrc(Bytes({kDevice, 0x03, 0x00, 0x00, 0x00, 0x01}));
    if (c.answers)
        EXPECT_EQ(client.Transact(request, 7), WithCrc(Bytes({kDevice, 0x03, 0x02, 0x00, 0x00})));
    else
        ExpectNoReply(request);
}

// Both fields must match. {19200, 1} fails at 9600 with one stop bit and also at 19200 with two,
// while {0, 2} answers at 115200 with two but not with one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevSimLineSettings,
    ::testing::Values(SettingsCase{"AnyAt1200Two", {0, 0}, B1200, true, 1200, true},
                      SettingsCase{"Baud19200Match", {19200, 1}, B19200, false, 19200, true},
                      SettingsCase{"Baud19200At9600", {19200, 1}, B9600, false, 9600, false},
                      SettingsCase{"Baud19200AtTwoStopBits", {19200, 1}, B19200, true, 19200, false},
                      SettingsCase{"TwoStopAnyBaud", {0, 2}, B115200, true, 115200, true},
                      SettingsCase{"TwoStopAtOne", {0, 2}, B115200, false, 115200, false},
                      SettingsCase{"Baud115200At57600", {115200, 0}, B57600, true, 57600, false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(DevSimLine, BroadcastOnlyExecutedAtTheDevicesSettings) {
    device->SetLine({19200, 0});
    ASSERT_TRUE(client.SetLine(B9600, false));
    // The probe has no settings of its own here and hears the broadcast at 9600, while the device
    // waits at 19200. Register 2 then holds 5 in the probe and 0 in the device.
    ExpectNoReply(WithCrc(Bytes({0x00, 0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0x00, 0x05})));
    EXPECT_EQ(device->Register(2), 0);
    EXPECT_EQ(probe->Register(2), 5);
}

}  // namespace
}  // namespace kelvora::devsim
