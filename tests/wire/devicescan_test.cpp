// The device scan: the probe maps, the texts of a result row, the gauges,
// the order in which the driver walks addresses and line settings (driven
// without a wire, the test playing the port thread), and whole scans on the
// real port thread over the simulated line.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devsim/ptyline.h"
#include "shell/devicetable.h"
#include "simlinetest.h"
#include "devsim/simdevice.h"
#include "link/devicevocabulary.h"
#include "link/pollcycle.h"
#include "link/rtuframe.h"
#include "link/devicescan.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using devsim::Fault;
using devsim::Frame;
using test::Hex;
using test::WaitUntil;

// Identity registers of a device: type, number, version, build (low word
// first), serial number (low word first), then the rest.
std::vector<uint16_t> Identity(uint16_t type, uint16_t number, uint16_t version, uint32_t build, uint32_t serial) {
    // Thirteen registers, the size of the identity block. Build and serial are split low word
    // first, so 0x00012345 becomes 0x2345, 0x0001. The fillers from index 7 on equal their own
    // index, which shows at once when a register ends up in the wrong place.
    return {type,           number, version, uint16_t(build & 0xFFFF), uint16_t(build >> 16),
            uint16_t(serial & 0xFFFF), uint16_t(serial >> 16), 7, 8, 9, 10, 11, 12};
}

// The cells hold Cyrillic text, so they are decoded explicitly as UTF-8.
QStringList Row(std::initializer_list<const char*> cells) {
    QStringList row;
    for (const char* c : cells) row << QString::fromUtf8(c);
    return row;
}

// ---------------------------------------------------------------------------
// Probe maps

TEST(ScanProbe, RequestsOfOneProbeAreTheIdentityInTwoReadsAndTheLinkBlock) {
    TRegisterMapRef probe;
    ASSERT_TRUE(DevicesProbeCreate(probe, 0x05));
    EXPECT_EQ(probe->kind, kKindScanProbe);
    EXPECT_FALSE(probe->bootLoader);
    std::vector<std::string> frames;
    TFrameBuffer frame;
    // A probe stands on one block and one chunk of it, and BuildRequest makes the frame for that
    // position. Every move to a new block has to be followed by FirstReadChunk, as the outer loop
    // condition does. The 13 identity registers come out as reads of 8 and 5, and the 3 link
    // registers at 0x2000 as one read.
    ASSERT_TRUE(FirstReadBlock(*probe) && FirstReadChunk(*probe));
    do {
        do {
            ASSERT_TRUE(BuildRequest(*probe, frame));
            frames.push_back(Hex(std::vector<uint8_t>(frame.data, frame.data + frame.length)));
        } while (NextReadChunk(*probe));
    } while (NextReadBlock(*probe) && FirstReadChunk(*probe));
    EXPECT_EQ(frames, (std::vector<std::string>{
                          Hex(test::WithCrc(test::Bytes({0x05, 0x03, 0x00, 0x00, 0x00, 0x08}))),
                          Hex(test::WithCrc(test::Bytes({0x05, 0x03, 0x00, 0x08, 0x00, 0x05}))),
                          Hex(test::WithCrc(test::Bytes({0x05, 0x03, 0x20, 0x00, 0x00, 0x03}))),
                      }));
    // The same map can be pointed at another address, so a probe that found nothing need not be
    // created anew.
    ASSERT_TRUE(DevicesProbeSetAddress(probe, 0x06));
    EXPECT_EQ(probe->address, 0x06);
    ASSERT_TRUE(DevicesProbeDestroy(probe));
    EXPECT_FALSE(probe);
}

// A reply for the probe's current request, stored as the port thread does.
bool Answer(TDeviceRegisterMap& map, const std::vector<uint16_t>& regs) {
    // Answers whatever chunk the map stands on, so the caller positions it first and passes as
    // many registers as that chunk asks for: 8, 5 and 3 in turn.
    TFrameBuffer tx, rx;
    if (!BuildRequest(map, tx)) return false;
    std::vector<uint8_t> reply = {map.address, 0x03, uint8_t(2 * regs.size())};
    for (uint16_t r : regs) {
        reply.push_back(uint8_t(r >> 8));
        reply.push_back(uint8_t(r));
    }
    reply = test::WithCrc(reply);
    AppendFrameBytes(rx, reply.data(), reply.size());
    // An arrived frame clears the no-reply count before it is parsed, in the same order as in
    // ScanDriver's Run.
    CountNoReply(0, map);
    return ParseReply(map, rx);
}

TEST(ScanProbe, DecodeReadTakesTheReceivedRegistersOfEachBlockLowWordFirst) {
    TRegisterMapRef probe;
    ASSERT_TRUE(DevicesProbeCreate(probe, 9));
    TProbeData data;
    const auto id = Identity(3, 41, 512, 0x00A1B2C3, 0x89ABCDEF);
    ASSERT_TRUE(FirstReadBlock(*probe) && FirstReadChunk(*probe));
    // Only the first chunk is answered, registers 0 to 7. Decoding now must leave index 8 at its
    // initial 0.
    ASSERT_TRUE(Answer(*probe, std::vector<uint16_t>(id.begin(), id.begin() + 8)));
    DevicesProbeDecodeRead(*probe, data);
    EXPECT_EQ(data.identity[0], 3);
    EXPECT_EQ(data.identity[2], 512);
    EXPECT_EQ(data.identity[8], 0) << "not received yet";
    ASSERT_TRUE(NextReadChunk(*probe));
    ASSERT_TRUE(Answer(*probe, std::vector<uint16_t>(id.begin() + 8, id.end())));
    DevicesProbeDecodeRead(*probe, data);
    ASSERT_TRUE(NextReadBlock(*probe) && FirstReadChunk(*probe));
    ASSERT_TRUE(Answer(*probe, {9, 2, 0x0102}));
    DevicesProbeDecodeRead(*probe, data);

    uint32_t build = 0, serial = 0;
    // The words lie low word first, so on a little-endian host copying four bytes from index 3
    // gives the build, and from index 5 the serial number.
    std::memcpy(&build, &data.identity[3], 4);
    std::memcpy(&serial, &data.identity[5], 4);
    EXPECT_EQ(build, 0x00A1B2C3u);
    EXPECT_EQ(serial, 0x89ABCDEFu);
    EXPECT_EQ(data.identity[10], 10);
    EXPECT_EQ((std::array<uint16_t, 3>{9, 2, 0x0102}), data.link);
    EXPECT_FALSE(data.flags & kDataUnavailable);
    // The received bits were used up.
    for (const TRegisterBlock& b : probe->blocks)
        for (uint8_t bits : b.received) EXPECT_EQ(bits, 0);
}

TEST(ScanProbe, NoDecodingWithoutLink) {
    TRegisterMapRef probe;
    ASSERT_TRUE(DevicesProbeCreate(probe, 9));
    ASSERT_TRUE(FirstReadBlock(*probe) && FirstReadChunk(*probe));
    ASSERT_TRUE(Answer(*probe, {5, 5, 5, 5, 5, 5, 5, 5}));
    // The registers have arrived, but five time-outs in a row take the link away before they are
    // decoded. Decoding then leaves the identity untouched and the record unavailable.
    for (int k = 0; k < 5; ++k) CountNoReply(1, *probe);
    TProbeData data;
    DevicesProbeDecodeRead(*probe, data);
    EXPECT_TRUE(data.flags & kDataUnavailable);
    EXPECT_EQ(data.identity[0], 0);
}

// ---------------------------------------------------------------------------
// Row texts and gauges

struct TRowCase {
    const char* name;
    // These are line setting codes, not values: baud 0 to 4 stand for 9600 to 115200, parity 0 to
    // 2 for none, odd and even, and stop 0 and 2 for one and two stop bits.
    int baud, parity, stop, address;
    std::vector<uint16_t> identity;
    QStringList cells;
};

void PrintTo(const TRowCase& c, std::ostream* os) { *os << c.name; }

class ScanRow : public ::testing::TestWithParam<TRowCase> {};

TEST_P(ScanRow, CellsFollowTheCodesAndTheIdentity) {
    const TRowCase& c = GetParam();
    EXPECT_EQ(ScanResultRowTexts(c.baud, c.parity, c.stop, c.address, c.identity.data()), c.cells);
}

// The cases cover the limits of the texts. Build 0x00012345 shows as 74565, and a serial of
// 0x80000000 must print unsigned as 2147483648. A type outside the table gets its own text. Of the
// codes out of range, baud falls back to 9600, while parity and stop bits are shown as not
// understood.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanRow,
    ::testing::Values(
        TRowCase{"charger_9600_8n1", 0, 0, 0, 64, Identity(2, 17, 305, 0x00012345, 1000001),
                 Row({"9600", "NONE", "1b", "64", "Сетевое ЗУ", "17", "305", "74565", "1000001"})},
        TRowCase{"serial_above_2_31_unsigned", 4, 1, 2, 247, Identity(0, 1, 2, 0xFFFFFFFF, 0x80000000),
                 Row({"115200", "ODD", "2b", "247", "КМУ", "1", "2", "4294967295", "2147483648"})},
        TRowCase{"type_9_not_recognised", 2, 2, 0, 3, Identity(9, 0, 0, 0, 0),
                 Row({"38400", "EVEN", "1b", "3", "Не опознано", "0", "0", "0", "0"})},
        TRowCase{"type_5_and_codes_out_of_range", 7, 5, 9, 1, Identity(5, 65535, 65535, 0, 0),
                 Row({"9600", "Не понял", "Не понял", "1", "ИБП типа ТРН", "65535", "65535", "0", "0"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanGauge, PositionsCountLineSettingsInTheOrderTheScanRunsThem) {
    // For every mode: the settings in scan order (stop bits innermost, then
    // parity, then baud) end at 247 x 1, 247 x 2, ... and the last at the maximum.
    for (uint16_t dims = 0; dims < 8; ++dims) {
        const uint16_t mode = uint16_t(kScanAddress | dims);
        const bool b = mode & kScanBaud, p = mode & kScanParity, s = mode & kScanStopBits;
        int k = 0;
        // A dimension that is not searched runs through its loop once, with code 0. With baud and
        // stop bits searched there are 5 x 2 = 10 settings and a maximum of 2470. Baud code 1 with
        // stop code 0 is the third setting, so its address 1 stands at 2 x 247 + 1 = 495.
        for (int baud = 0; baud <= (b ? 4 : 0); ++baud)
            for (int parity = 0; parity <= (p ? 2 : 0); ++parity)
                for (int stop = 0; stop <= (s ? 2 : 0); stop += 2) {
                    ++k;
                    EXPECT_EQ(ScanProgressPosition(mode, baud, parity, 247, stop), 247 * k)
                        << "mode " << mode << " baud " << baud << " parity " << parity << " stop " << stop;
                    EXPECT_EQ(ScanProgressPosition(mode, baud, parity, 1, stop), 247 * (k - 1) + 1);
                }
        EXPECT_EQ(ScanProgressMaximum(mode), 247 * k) << "mode " << mode;
    }
    // Codes of dimensions that are not searched do not move the gauge.
    EXPECT_EQ(ScanProgressPosition(kScanAddress, 3, 2, 10, 2), 10);
}

TEST(ScanReply, OnlyACompleteReadReplyCounts) {
    // Gives each frame a valid CRC, so that a refusal comes from the contents and not from the
    // checksum.
    auto frame = [](std::vector<uint8_t> bytes) {
        TFrameBuffer f;
        bytes = test::WithCrc(bytes);
        AppendFrameBytes(f, bytes.data(), bytes.size());
        return f;
    };
    // The second argument is the number of registers asked for: two registers need a byte count of
    // 4 and four data bytes behind it.
    EXPECT_TRUE(ScanReplyComplete(frame({1, 3, 4, 0, 1, 0, 2}), 2));
    EXPECT_FALSE(ScanReplyComplete(frame({1, 3, 2, 0, 1}), 2)) << "fewer registers";
    EXPECT_FALSE(ScanReplyComplete(frame({1, 3, 4, 0, 1, 0}), 2)) << "byte count beyond the frame";
    EXPECT_FALSE(ScanReplyComplete(frame({1, 4, 4, 0, 1, 0, 2}), 2)) << "other function";
    EXPECT_FALSE(ScanReplyComplete(frame({1, 0x83, 2}), 2)) << "exception";
    EXPECT_FALSE(ScanReplyComplete(TFrameBuffer{}, 2));
}

// ---------------------------------------------------------------------------
// The dialog as the driver sees it.

class TTestScanView : public TScanDeviceView {
public:
    // Takes the driver by reference and calls back into it, so the driver has to outlive any use
    // of the view.
    explicit TTestScanView(TScanDriver& d) : driver(d) {}
    TScanDriver& driver;
    // Stand for the dialog's controls: the driver reads its start codes from here through the
    // getters and writes mode and baud back.
    uint16_t mode = 0, baud = 0, parity = 0, stop = 0;
    TPortSettings settings;
    // Keyed by the row number the driver gives, so a row written twice or a gap in the numbering
    // shows up in the tests.
    std::map<int, QStringList> rows;
    std::vector<std::tuple<int, int, int>> shownSettings;
    std::vector<int> progress;
    int stops = 0;

    void SetPortSettings(const TPortSettings& s, uint32_t) override { settings = s; }
    void SetScanMode(uint16_t m) override { mode = m; }
    uint16_t GetScanMode() const override { return mode; }
    void SetBaudCode(uint16_t c) override { baud = c; }
    uint16_t GetBaudCode() const override { return baud; }
    uint16_t GetParityCode() const override { return parity; }
    uint16_t GetStopBitsCode() const override { return stop; }
    void ShowScanPortSettings(int b, int p, int s) override { shownSettings.emplace_back(b, p, s); }
    void ShowScanProgress(int b, int p, int address, int s) override {
        // The position depends on which dimensions are searched, so it is worked out with the mode
        // the driver is running.
        progress.push_back(ScanProgressPosition(driver.state.mode, b, p, address, s));
    }
    // The identity is turned into texts at once, so the pointer is not kept. The order of stop
    // bits and parity here is the reverse of that in ScanResultRowTexts.
    void AddScanResultRow(int row, int b, const uint16_t* identity, int address, int s, int p) override {
        rows[row] = ScanResultRowTexts(b, p, s, address, identity);
    }
    void StopScan() override {
        // Reached both from the driver, when a scan has run to its end, and from tests that play
        // the stop button. A complete scan should therefore count exactly one.
        ++stops;
        ScanStop(driver);
    }
    // The start button: the chosen dimensions and start codes, bit 7 set.
    TPortSettings Request(uint16_t dims, uint16_t startBaud, uint16_t startParity, uint16_t startStop) {
        // Keeps the address bit from the mode the driver has set and drops the dimensions of an
        // earlier start. The settings copied below also come from the driver, so ScanBegin must
        // have run before.
        mode = uint16_t((mode & kScanAddress) | dims | kScanStartRequested);
        baud = startBaud;
        parity = startParity;
        stop = startStop;
        TPortSettings s = settings;
        s.baudRate = CodeToBaud(startBaud);
        s.parity = startParity;
        s.stopBits = startStop;
        return s;
    }
};

// ---------------------------------------------------------------------------
// The driver without a wire: the test takes each queued request as the port
// thread would and answers it from a table of devices, or lets it time out.

struct TFakeDevice {
    // Good answers every read. Exception, BadCrc, ShortReply and OtherFunction each spoil one
    // property of the reply. FirstOnly answers the read from register 0 and is silent afterwards.
    enum Kind { Good, Exception, BadCrc, ShortReply, OtherFunction, FirstOnly };
    Kind kind = Good;
    // The rate itself, such as 9600, whereas TProbeSent holds the baud code.
    int baud = 0;     // 0 any
    int parity = -1;  // -1 any
    int stop = -1;    // -1 any
    std::vector<uint16_t> regs = Identity(1, 2, 3, 4, 5);
};

struct TProbeSent {
    int address;
    int baud, parity, stop;
    // Tells the reads of a probe apart: 0 and 8 for the two parts of the identity, 0x2000 for the
    // link block.
    uint32_t first;
};

class ScanDriver : public ::testing::Test {
protected:
    void SetUp() override {
        link.portSettings = {1, 9600, 8, 0, 0, 1000, 25000};
        scan.view = &view;
        // The wish to reopen is only noted here. Run carries it out once the driver's call has
        // returned, so the driver is not entered again from inside its own callback.
        scan.reconfigure = [this](const TPortSettings& s) {
            reopens.push_back(s);
            reopenPending = true;
        };
        scan.stopPort = [this] { ++portStops; };
        ScanBegin(scan);
    }
    // Every test has to leave a begun scan behind; the one that ends it itself begins another.
    void TearDown() override { ScanEnd(scan); }

    // Runs the scan from the start button until nothing is queued.
    void Run(TPortSettings open) {
        current = open;
        RequestQueueReset(link.requestRing);
        link.client.PortOpened();
        // The bound turns a scan that never finishes into a failure. The largest scan of these
        // tests, 30 settings, needs far fewer steps.
        for (int guard = 0; guard < 100000; ++guard) {
            // A pending reopen goes before anything queued. Its settings become current, the queue
            // is emptied, and the driver sees the port close and open again, so later requests are
            // recorded and answered at the new settings.
            if (reopenPending) {
                reopenPending = false;
                current = reopens.back();
                RequestQueueReset(link.requestRing);
                link.client.PortClosed();
                link.client.PortOpened();
                continue;
            }
            // An empty queue with no reopen pending is the end of the scan.
            if (!RequestQueuePeek(link.requestRing)) return;
            RequestQueuePop(link.requestRing);
            TDeviceRegisterMap& map = *link.requestRing.currentDevice;
            TFrameBuffer tx;
            ASSERT_TRUE(BuildRequest(map, tx));
            sent.push_back({map.address, BaudToCode(current.baudRate), current.parity, current.stopBits,
                            map.exchange.firstRegister});
            const std::optional<std::vector<uint8_t>> reply = ReplyTo(tx);
            // No reply counts as a time-out in the map first, and only then is the driver told.
            if (!reply) {
                CountNoReply(1, map);
                link.client.Timeout();
                continue;
            }
            TFrameBuffer rx;
            AppendFrameBytes(rx, reply->data(), reply->size());
            // A frame that arrived goes to the driver even when ParseReply refuses it; the flag
            // carries the verdict. The driver has to go on in both cases, otherwise the queue runs
            // dry and the scan ends early.
            CountNoReply(0, map);
            const bool accepted = ParseReply(map, rx);
            link.client.Reply(TFrameEvent{&rx, {}}, accepted);
        }
        FAIL() << "the scan does not end";
    }

    std::optional<std::vector<uint8_t>> ReplyTo(const TFrameBuffer& tx) {
        const auto it = devices.find(tx.data[0]);
        if (it == devices.end()) return std::nullopt;
        const TFakeDevice& d = it->second;
        // A device at another line setting does not understand the request, so it stays silent
        // instead of sending an error. A zero rate or a negative code matches any setting.
        if ((d.baud && d.baud != current.baudRate) || (d.parity >= 0 && d.parity != current.parity) ||
            (d.stop >= 0 && d.stop != current.stopBits))
            return std::nullopt;
        const uint16_t first = uint16_t((tx.data[2] << 8) | tx.data[3]);
        const uint16_t count = uint16_t((tx.data[4] << 8) | tx.data[5]);
        if (d.kind == TFakeDevice::FirstOnly && first != 0) return std::nullopt;
        if (d.kind == TFakeDevice::Exception) return test::WithCrc({tx.data[0], 0x83, 0x02});
        std::vector<uint8_t> r = {tx.data[0], uint8_t(d.kind == TFakeDevice::OtherFunction ? 0x04 : 0x03),
                                  uint8_t(2 * count)};
        // A short reply still announces 2 * count bytes but carries one register less. For the
        // first read it says 16 and holds 14.
        const uint16_t n = d.kind == TFakeDevice::ShortReply ? uint16_t(count - 1) : count;
        for (uint16_t i = 0; i < n; ++i) {
            // Registers behind the stored list and the link block at 0x2000 read as 0.
            const uint16_t v = first < 0x2000 && first + i < d.regs.size() ? d.regs[first + i] : 0;
            r.push_back(uint8_t(v >> 8));
            r.push_back(uint8_t(v));
        }
        r = test::WithCrc(r);
        // Spoiled after the CRC was added, so the rest of the frame is correct.
        if (d.kind == TFakeDevice::BadCrc) r.back() ^= 0x55;
        return r;
    }

    // The line settings tried, in order, from the probes of address 1.
    std::vector<std::tuple<int, int, int>> SettingsTried() const {
        std::vector<std::tuple<int, int, int>> out;
        // Every setting starts again at address 1, and the identity read from register 0 is made
        // once there, so this gives one entry per setting.
        for (const auto& p : sent)
            if (p.address == 1 && p.first == 0) out.emplace_back(p.baud, p.parity, p.stop);
        return out;
    }

    // The order matters: the driver refers to the link and the view to the driver, and members are
    // destroyed in reverse.
    TLink link{kSlotCount};
    TScanDriver scan{link};
    TTestScanView view{scan};
    std::map<int, TFakeDevice> devices;
    TPortSettings current;
    std::vector<TPortSettings> reopens;
    bool reopenPending = false;
    int portStops = 0;
    std::vector<TProbeSent> sent;
};

TEST_F(ScanDriver, AddressesOnlyProbesEveryAddressOnceAndListsTheDevicesThatAnswer) {
    devices[1] = {TFakeDevice::Good, 0, -1, -1, Identity(2, 11, 100, 1, 2)};
    devices[130] = {TFakeDevice::Good, 0, -1, -1, Identity(3, 12, 200, 3, 4)};
    devices[247] = {TFakeDevice::Good, 0, -1, -1, Identity(5, 13, 300, 5, 6)};
    Run(view.Request(0, 0, 0, 0));

    // 247 identity reads, two more reads for each device.
    ASSERT_EQ(sent.size(), 247u + 3 * 2);
    // Counts up with the identity reads alone. Ending at 248 means that 1 to 247 were each asked
    // once and in order, although the further reads of found devices lie between them.
    int expected = 1;
    for (const auto& p : sent) {
        if (p.first != 0) continue;
        EXPECT_EQ(p.address, expected++);
    }
    EXPECT_EQ(expected, 248);
    EXPECT_TRUE(reopens.empty());
    EXPECT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.rows[1], ScanResultRowTexts(0, 0, 0, 1, Identity(2, 11, 100, 1, 2).data()));
    EXPECT_EQ(view.rows[2][3], "130");
    EXPECT_EQ(view.rows[3][3], "247");
    EXPECT_EQ(view.rows[3][4], "ИБП типа ТРН");
    // One slot per device found; the probe after the last one is not made
    // when that device is at 247.
    EXPECT_EQ(scan.scanTable.count, 3);
    // The gauge moves once per address and not for the further reads of a device.
    EXPECT_EQ(view.progress.size(), 247u);
    EXPECT_EQ(view.progress.back(), ScanProgressMaximum(view.mode));
    EXPECT_EQ(view.stops, 1);
    EXPECT_EQ(portStops, 1);
    EXPECT_FALSE(view.mode & kScanStartRequested);
}

// The settings tried for each choice of searched dimensions and start codes.
struct TOrderCase {
    const char* name;
    uint16_t dims;
    uint16_t startBaud, startParity, startStop;
    std::vector<std::tuple<int, int, int>> settings;   // baud code, parity, stop bits
};

void PrintTo(const TOrderCase& c, std::ostream* os) { *os << c.name; }

// Takes the wire-free fixture together with the parameter, so each case starts with a new link and
// driver.
class ScanDriverOrder : public ScanDriver, public ::testing::WithParamInterface<TOrderCase> {};

TEST_P(ScanDriverOrder, LineSettingsRunStopBitsInnermostThenParityThenBaud) {
    const TOrderCase& c = GetParam();
    scan.lastAddress = 2;   // the order of settings does not depend on the range
    Run(view.Request(c.dims, c.startBaud, c.startParity, c.startStop));
    EXPECT_EQ(SettingsTried(), c.settings);
    // Each setting runs over the addresses 1..2 before the next.
    ASSERT_EQ(sent.size(), 2 * c.settings.size());
    for (size_t k = 0; k < sent.size(); ++k) EXPECT_EQ(sent[k].address, int(k % 2) + 1);
    // The first setting comes with the opening of the port; only the later ones need a reopen.
    EXPECT_EQ(reopens.size(), c.settings.size() - 1);
    EXPECT_EQ(view.shownSettings.size(), c.settings.size());
    EXPECT_EQ(view.stops, 1);
}

std::vector<std::tuple<int, int, int>> AllOf(std::vector<int> bauds, std::vector<int> parities,
                                             std::vector<int> stops) {
    // Nested in the order the scan must follow, with the last list running fastest: {0, 1}, {2},
    // {0, 2} gives 0-2-0, 0-2-2, 1-2-0, 1-2-2.
    std::vector<std::tuple<int, int, int>> out;
    for (int b : bauds)
        for (int p : parities)
            for (int s : stops) out.emplace_back(b, p, s);
    return out;
}

// A dimension that is not searched keeps its start code: the second case stays at parity 2 through
// its 10 settings. A searched baud rate starts at the chosen code and does not wrap round, so a
// start at 3 tries 3 and 4 only.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScanDriverOrder,
    ::testing::Values(
        TOrderCase{"addresses_only", 0, 3, 1, 2, AllOf({3}, {1}, {2})},
        TOrderCase{"baud_and_stop_bits", kScanBaud | kScanStopBits, 0, 2, 0,
                   AllOf({0, 1, 2, 3, 4}, {2}, {0, 2})},
        TOrderCase{"parity", kScanParity, 1, 0, 2, AllOf({1}, {0, 1, 2}, {2})},
        TOrderCase{"baud_parity_stop_bits", kScanBaud | kScanParity | kScanStopBits, 0, 0, 0,
                   AllOf({0, 1, 2, 3, 4}, {0, 1, 2}, {0, 2})},
        TOrderCase{"baud_from_a_later_start", kScanBaud, 3, 0, 0, AllOf({3, 4}, {0}, {0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanDriver, ADeviceAt247IsFoundBeforeTheNextSettingAndOthersAtTheirOwnSetting) {
    // Address 247 is the last one of a setting, where finding a device and moving on to the next
    // setting coincide.
    devices[247] = {TFakeDevice::Good, 9600, -1, 0, Identity(1, 1, 1, 1, 1)};
    devices[20] = {TFakeDevice::Good, 57600, -1, 2, Identity(2, 2, 2, 2, 2)};
    Run(view.Request(kScanBaud | kScanStopBits, 0, 0, 0));
    // Rows follow the time of discovery, not the address: 247 answers at the very first setting,
    // 20 only at 57600 with two stop bits.
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[1][0], "9600");
    EXPECT_EQ(view.rows[1][2], "1b");
    EXPECT_EQ(view.rows[1][3], "247");
    EXPECT_EQ(view.rows[2][0], "57600");
    EXPECT_EQ(view.rows[2][2], "2b");
    EXPECT_EQ(view.rows[2][3], "20");
    // The device at 247 was read whole before the port was reopened.
    size_t lastOf247 = 0;
    // Finds the last read of 247 at the first setting. It must be the link block, the third read
    // of a probe, and the request after it must already use two stop bits.
    for (size_t k = 0; k < sent.size(); ++k)
        if (sent[k].address == 247 && sent[k].baud == 0 && sent[k].stop == 0) lastOf247 = k;
    EXPECT_EQ(sent[lastOf247].first, 0x2000u);
    EXPECT_EQ(sent[lastOf247 + 1].stop, 2);
    EXPECT_EQ(view.progress.back(), ScanProgressMaximum(view.mode));
    // Five rates with two stop bit codes make 10 settings, the first without a reopen.
    EXPECT_EQ(reopens.size(), 9u);
    EXPECT_EQ(reopens.back().baudRate, 115200);
    EXPECT_EQ(reopens.back().stopBits, 2);
}

TEST_F(ScanDriver, ExceptionAndMalformedRepliesListNothingAndLaterRowsStayContiguous) {
    // Addresses 2 to 5 do answer, but with frames that must not count as a found device, and the
    // row numbers must not show them.
    devices[2] = {TFakeDevice::Exception};
    devices[3] = {TFakeDevice::BadCrc};
    devices[4] = {TFakeDevice::ShortReply};
    devices[5] = {TFakeDevice::OtherFunction};
    devices[6] = {TFakeDevice::Good, 0, -1, -1, Identity(2, 6, 6, 6, 6)};
    devices[7] = {TFakeDevice::FirstOnly, 0, -1, -1, Identity(3, 7, 7, 7, 7)};
    devices[9] = {TFakeDevice::Good, 0, -1, -1, Identity(4, 9, 9, 9, 9)};
    scan.lastAddress = 10;
    Run(view.Request(0, 0, 0, 0));
    // A device that answered its first read and then fell silent keeps its
    // row; the next device gets the next row.
    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.rows[1][3], "6");
    EXPECT_EQ(view.rows[2][3], "7");
    EXPECT_EQ(view.rows[2][5], "7");
    EXPECT_EQ(view.rows[3][3], "9");
    EXPECT_EQ(view.rows[3][4], "Солнечное ЗУ");
    // Three devices with a row, and the probe that was still asking address 10 when the scan
    // ended.
    EXPECT_EQ(scan.scanTable.count, 4);
    // Every address was still asked.
    std::vector<int> identityReads;
    for (const auto& p : sent)
        if (p.first == 0) identityReads.push_back(p.address);
    EXPECT_EQ(identityReads, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(ScanDriver, CallsAfterTheStopAreIgnoredAndANewStartBeginsAfresh) {
    devices[1] = {TFakeDevice::Good, 0, -1, -1, Identity(2, 1, 1, 1, 1)};
    scan.lastAddress = 5;
    // Goes only as far as the opening of the port, so that the stop arrives while the first probe
    // is waiting for its answer.
    current = view.Request(0, 0, 0, 0);
    RequestQueueReset(link.requestRing);
    link.client.PortOpened();
    view.StopScan();
    // The number of pushes shows whether the late time-out and reply still make the driver queue a
    // request.
    const uint32_t pushes = link.requestRing.pushes;
    link.client.Timeout();
    TFrameBuffer rx;
    link.client.Reply(TFrameEvent{&rx, {}}, false);
    EXPECT_EQ(link.requestRing.pushes, pushes);
    EXPECT_TRUE(view.rows.empty());

    Run(view.Request(0, 0, 0, 0));
    EXPECT_EQ(view.rows.size(), 1u);
    // The device at address 1 and the probe that went on to address 5; nothing is left over from
    // the stopped scan.
    EXPECT_EQ(scan.scanTable.count, 2);
}

TEST_F(ScanDriver, EndRestoresTheLineSettingsAndHandsThePortBackToPolling) {
    // SetUp has already begun a scan. It is ended first so that the next ScanBegin takes over the
    // new port settings as those to be restored.
    ScanEnd(scan);
    link.portSettings = {1, 38400, 8, 1, 2, 1000, 25000};
    ScanBegin(scan);
    EXPECT_EQ(view.baud, 2) << "the port's baud code";
    EXPECT_EQ(view.settings.baudRate, 38400);
    EXPECT_TRUE(view.mode & kScanAddress);
    Run(view.Request(kScanBaud | kScanParity, 0, 0, 0));
    // The scan moves the link's own settings along as it goes and ends at 115200, so the equal
    // values after ScanEnd can only come from restoring.
    EXPECT_NE(link.portSettings.baudRate, 38400) << "moved during the scan";
    ScanEnd(scan);
    EXPECT_EQ(link.portSettings.baudRate, 38400);
    EXPECT_EQ(link.portSettings.parity, 1);
    EXPECT_EQ(link.portSettings.stopBits, 2);
    EXPECT_EQ(link.portSettings.dataBits, 8);
    EXPECT_FALSE(link.client.scanActive);
    EXPECT_EQ(scan.state.active, 0);
    ScanBegin(scan);   // for TearDown
}

// ---------------------------------------------------------------------------
// Whole scans on the real port thread and the simulated line.

class ScanOnLine : public test::SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        // A reply counts when its 16 ms end silence has passed within the
        // wait, measured from the request's last byte: 60 ms leave a loaded
        // machine's simulator time to answer.
        link->portSettings = {1, 9600, 8, 0, 0, 1000, 60000};
        scan = std::make_unique<TScanDriver>(*link);
        // The kernel drops the parity bit of a pseudo-terminal: the simulated
        // devices learn the parity the port is opened with from the test.
        scan->reconfigure = [this](const TPortSettings& s) {
            openParity = s.parity;
            link->portThread.Reconfigure(s);
        };
        view = std::make_unique<TTestScanView>(*scan);
        // Set before any ScanBegin, since the driver writes the port settings and the mode into
        // the view there.
        scan->view = view.get();
        line->Start();
    }

    void TearDown() override {
        // The driver was built on *link, so it goes before the base class is torn down.
        scan.reset();
        SimLineTest::TearDown();
    }

    std::shared_ptr<devsim::SimDevice> AddDevice(uint8_t address, std::vector<uint16_t> identity,
                                                 devsim::LineSettings setting = {}, int parity = -1) {
        auto dev = std::make_shared<devsim::SimDevice>(address);
        // The device has the blocks the probe reads, the identity at 0 and the link data at
        // 0x2000, so a complete probe can be answered.
        dev->AddBlocks(kProbeBlocks, kProbeBlockCount);
        dev->SetRegisters(0x0000, identity);
        dev->SetRegisters(0x2000, {address, 0, 0});
        dev->SetTurnaround(300us);
        dev->SetLine(setting);
        if (parity >= 0) {
            // An empty frame keeps the device silent, while nullopt lets it answer in the ordinary
            // way. Without a parity argument no hook is set and the device answers at any parity.
            dev->SetFunctionHook([this, parity](devsim::SimDevice&, const Frame&) -> std::optional<Frame> {
                if (openParity.load() != parity) return Frame{};   // the frame is noise to it
                return std::nullopt;
            });
        }
        line->AddDevice(dev);
        return dev;
    }

    // The start button, then the scan runs until its port thread has ended.
    void Scan(uint16_t dims, uint16_t baud = 0, uint16_t parity = 0, uint16_t stop = 0) {
        ScanBegin(*scan);
        const TPortSettings open = view->Request(dims, baud, parity, stop);
        // The reconfigure callback runs only for the later settings, so the parity of the first
        // opening has to be noted here.
        openParity = open.parity;
        ASSERT_TRUE(link->portThread.Start(open));
        // The driver stops the port itself after the last address, so the end of the thread is the
        // sign that the scan is complete.
        ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 60s));
        ScanEnd(*scan);
    }

    std::unique_ptr<TScanDriver> scan;
    std::unique_ptr<TTestScanView> view;
    // Atomic because the devices' hook reads it while the line is running and the scan changes it.
    std::atomic<int> openParity{0};
};

TEST_F(ScanOnLine, AddressScanFindsEachDeviceWithItsIdentity) {
    // The serial number lies above 2^31, so a signed conversion would show in the row.
    AddDevice(2, Identity(2, 17, 305, 0x00012345, 3000000001u));
    AddDevice(5, Identity(3, 4, 1201, 20240611, 77));
    scan->lastAddress = 6;
    Scan(0);
    ASSERT_EQ(view->rows.size(), 2u);
    EXPECT_EQ(view->rows[1], Row({"9600", "NONE", "1b", "2", "Сетевое ЗУ", "17", "305", "74565", "3000000001"}));
    EXPECT_EQ(view->rows[2], Row({"9600", "NONE", "1b", "5", "ИБП типа ВК", "4", "1201", "20240611", "77"}));
    // One identity read per address and two more reads for each device.
    const auto requests = line->Requests();
    ASSERT_EQ(requests.size(), 6u + 2 * 2);
    EXPECT_EQ(Hex(requests[0].bytes), Hex(test::WithCrc(test::Bytes({1, 3, 0, 0, 0, 8}))));
    EXPECT_EQ(Hex(requests.back().bytes), Hex(test::WithCrc(test::Bytes({6, 3, 0, 0, 0, 8}))));
    EXPECT_EQ(view->stops, 1);
    EXPECT_FALSE(link->PortOpen());
}

TEST_F(ScanOnLine, BaudAndStopBitSearchFindsDevicesSetToOtherLineSettings) {
    // The second number is the count of stop bits, not the code: 2 appears as "2b" and 1 as "1b".
    // The device at address 3 gets the first row because 19200 is tried before 57600.
    AddDevice(3, Identity(2, 1, 10, 0, 0), {19200, 2});
    AddDevice(1, Identity(0, 2, 20, 0, 0), {57600, 1});
    // Chosen to differ from the start code 0 that the scan begins with, so that the restored rate
    // can be told from the first one tried.
    link->portSettings.baudRate = 115200;
    link->portSettings.stopBits = 0;
    scan->lastAddress = 3;
    Scan(kScanBaud | kScanStopBits);
    ASSERT_EQ(view->rows.size(), 2u);
    EXPECT_EQ(view->rows[1].mid(0, 5), Row({"19200", "NONE", "2b", "3", "Сетевое ЗУ"}));
    EXPECT_EQ(view->rows[2].mid(0, 5), Row({"57600", "NONE", "1b", "1", "КМУ"}));
    EXPECT_EQ(view->shownSettings.size(), 10u);
    // The line ran at each setting in turn: the last one is 115200 with two stop bits.
    EXPECT_EQ(link->portSettings.baudRate, 115200) << "restored";
    EXPECT_EQ(link->portSettings.stopBits, 0) << "restored";
    const auto requests = line->Requests();
    // Ten settings with three addresses each, and two further reads for each of the two devices:
    // 34.
    EXPECT_EQ(requests.size(), 10u * 3 + 2 * 2);
}

TEST_F(ScanOnLine, ParitySearchFindsADeviceAtEvenParity) {
    AddDevice(2, Identity(4, 9, 9, 9, 9), {}, 2);
    scan->lastAddress = 2;
    Scan(kScanParity);
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[1].mid(0, 5), Row({"9600", "EVEN", "1b", "2", "Солнечное ЗУ"}));
    EXPECT_EQ(link->portSettings.parity, 0) << "restored";
}

struct TFaultCase {
    const char* name;
    // Gets both the line and the device, because most faults are applied on the line while the
    // exception is made by the device's own hook.
    std::function<void(devsim::PtyLine&, devsim::SimDevice&)> apply;
};
void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.name; }

class ScanOnLineFaults : public ScanOnLine, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(ScanOnLineFaults, NoRowForAReplyThatIsNotAnAcceptedReadReply) {
    auto bad = AddDevice(2, Identity(2, 2, 2, 2, 2));
    AddDevice(4, Identity(3, 4, 4, 4, 4));
    GetParam().apply(*line, *bad);
    scan->lastAddress = 5;
    Scan(0);
    ASSERT_EQ(view->rows.size(), 1u);
    EXPECT_EQ(view->rows[1][3], "4");
    // A frame came within each wait: the probe went on with its next requests.
    size_t toBad = 0;
    for (const auto& r : line->Requests()) toBad += r.bytes[0] == 2;
    EXPECT_EQ(toBad, 3u);
    EXPECT_EQ(view->rows[1][4], "ИБП типа ВК");
    // The device at address 4 and the probe for address 5. The bad device keeps no slot, so the
    // good one gets row 1.
    EXPECT_EQ(scan->scanTable.count, 2);
}

// The first four faults spoil the reply on its way. The exception is a well-formed frame from the
// right address, which shows that a valid frame alone does not earn a row.
INSTANTIATE_TEST_SUITE_P(
    Faults, ScanOnLineFaults,
    ::testing::Values(
        TFaultCase{"garbage", [](devsim::PtyLine& l, devsim::SimDevice&) { l.SetFault(2, Fault::Garbage()); }},
        TFaultCase{"bad_crc", [](devsim::PtyLine& l, devsim::SimDevice&) { l.SetFault(2, Fault::BadCrc()); }},
        TFaultCase{"truncated", [](devsim::PtyLine& l, devsim::SimDevice&) { l.SetFault(2, Fault::Truncate(3)); }},
        TFaultCase{"other_address",
                   [](devsim::PtyLine& l, devsim::SimDevice&) { l.SetFault(2, Fault::OtherAddress(9)); }},
        TFaultCase{"exception_reply",
                   [](devsim::PtyLine&, devsim::SimDevice& d) {
                       d.SetFunctionHook([](devsim::SimDevice&, const Frame& req) -> std::optional<Frame> {
                           return devsim::ExceptionReply(req[0], req[1], devsim::kExIllegalAddress);
                       });
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanOnLine, StopEndsTheScanAndANewStartRunsAgain) {
    AddDevice(1, Identity(2, 1, 1, 1, 1));
    ScanBegin(*scan);
    // Started directly and not through Scan, which would wait for the end of all 30 settings.
    ASSERT_TRUE(link->portThread.Start(view->Request(kScanBaud | kScanParity | kScanStopBits, 0, 0, 0)));
    // Three reads of the device at address 1, then the identity reads of 2 and 3: the stop falls
    // into the middle of the first setting.
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 5; }, 10s));
    view->StopScan();
    ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 5s));
    const size_t sentBefore = line->RequestCount();
    // One more request may have left before the stop reached the port thread.
    EXPECT_LE(sentBefore, 6u);
    // Longer than the 60 ms wait, so an outstanding time-out would have run off and led to another
    // request by now.
    test::SpinFor(100ms);
    EXPECT_EQ(line->RequestCount(), sentBefore);
    EXPECT_EQ(view->rows.size(), 1u);
    EXPECT_FALSE(link->PortOpen());

    // A new start after the stop scans again from address 1.
    view->rows.clear();
    // Restarts the request count, so that the total at the end covers the second scan alone.
    line->ClearLog();
    scan->lastAddress = 2;
    ASSERT_TRUE(link->portThread.Start(view->Request(0, 0, 0, 0)));
    ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 10s));
    ScanEnd(*scan);
    EXPECT_EQ(view->rows.size(), 1u);
    // Addresses 1 and 2, and two further reads for the device at 1.
    EXPECT_EQ(line->RequestCount(), 2u + 2);
}

TEST_F(ScanOnLine, BeginClosesAnOpenPortAndEndRestoresPolling) {
    link->portSettings.baudRate = 19200;
    link->portSettings.parity = 2;
    ASSERT_TRUE(link->portThread.Start(link->portSettings));
    ASSERT_TRUE(WaitUntil([&] { return link->PortOpen(); }, 3s));
    ScanBegin(*scan);
    // ScanBegin returns only when the thread has ended; the settings may not change under a
    // running port.
    EXPECT_FALSE(link->portThread.Alive());
    // 19200 is code 1. The view shows the rate the port was using, not a fixed default.
    EXPECT_EQ(view->baud, 1);
    EXPECT_TRUE(link->client.scanActive);
    ScanEnd(*scan);
    EXPECT_FALSE(link->client.scanActive);
    EXPECT_EQ(link->portSettings.baudRate, 19200);
    EXPECT_EQ(link->portSettings.parity, 2);
}

}  // namespace
}  // namespace kelvora
