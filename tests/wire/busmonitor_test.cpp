// The bus monitor's core: the receive filter, the line format, which frames
// are listed in which colour, the bounded line store, and the monitor on the
// real port thread polling simulated devices.
#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devsim/ptyline.h"
#include "devsim/simdevice.h"
#include "link/linkclient.h"
#include "link/busmonitor.h"
#include "shell/devicetable.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using devsim::Fault;
using test::WaitUntil;

// Checks the bus monitor from its single functions up to a running port. The parameterised cases
// give hand-made filters and frames to MonitorReceivePasses and MonitorPortFrame and compare
// verdict, colour and text, with LocalTime supplying a fixed time so that whole lines can be
// compared. MonitorOnLine passes the port's frames to the same MonitorPortFrame through the frame
// listener while two simulated devices are polled. Its Run stops the port before the collected
// lines are read, and Lines cuts out the time, which differs from run to run.
TWallTime LocalTime(int h, int m, int s, int ms) {
    // QDateTime takes these as local time, so the expected clock digits hold in whatever zone the
    // test runs.
    const QDateTime t(QDate(2024, 3, 8), QTime(h, m, s, ms));
    return TWallTime(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

struct TFilterCase {
    const char* name;
    TMonitorFilter filter;
    std::vector<uint8_t> frame;
    bool passes;
};
// gtest finds this by argument-dependent lookup and prints the case name on a failure instead of
// the struct's bytes.
void PrintTo(const TFilterCase& c, std::ostream* os) { *os << c.name; }

class MonitorFilter : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(MonitorFilter, ReceiveTest) {
    const TFilterCase& c = GetParam();
    // For the empty frame data() may be null, with a size of 0.
    EXPECT_EQ(MonitorReceivePasses(c.filter, c.frame.data(), c.frame.size()), c.passes);
}

constexpr uint8_t ON = kMonitorShown;

// The filter fields are flags, address mask and value, function mask and value. Only bits set in a
// mask are compared, so a zero mask accepts any byte whatever its value field holds. 0x4A under
// mask 0xF0 gives 0x40 and passes; the exception function 0x83 gives 0x03 under 0x7F and passes,
// but stays 0x83 under 0xFF and fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorFilter,
    ::testing::Values(
        TFilterCase{"no_masks_every_frame", {ON, 0, 0x55, 0, 0x77}, {0x40, 0x10, 1}, true},
        TFilterCase{"switched_off", {0, 0, 0, 0, 0}, {0x03, 0x03, 1}, false},
        TFilterCase{"address_ff_03_matches", {ON, 0xFF, 0x03, 0, 0}, {0x03, 0x03, 2}, true},
        TFilterCase{"address_ff_03_other", {ON, 0xFF, 0x03, 0, 0}, {0x40, 0x03, 2}, false},
        TFilterCase{"address_mask_f0", {ON, 0xF0, 0x40, 0, 0}, {0x4A, 0x03}, true},
        TFilterCase{"function_7f_03_exception", {ON, 0, 0, 0x7F, 0x03}, {0x03, 0x83, 2}, true},
        TFilterCase{"function_ff_03_exception", {ON, 0, 0, 0xFF, 0x03}, {0x03, 0x83, 2}, false},
        TFilterCase{"both_must_match", {ON, 0xFF, 0x03, 0xFF, 0x10}, {0x03, 0x03}, false},
        TFilterCase{"missing_bytes_count_as_zero", {ON, 0xFF, 0x00, 0xFF, 0x00}, {}, true},
        TFilterCase{"missing_function_byte", {ON, 0xFF, 0x03, 0xFF, 0x03}, {0x03}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorLine, FormatIsPrefixTimeTwoSpacesAndHexBytesEachWithASpace) {
    const std::vector<uint8_t> req = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0D, 0x84, 0x0F};
    EXPECT_EQ(MonitorLineText(true, LocalTime(12, 34, 56, 789), req.data(), req.size()),
              "tx 12:34.56.789  01 03 00 00 00 0D 84 0F ");
    const std::vector<uint8_t> rep = {0xAB, 0xcd, 0x0e};
    EXPECT_EQ(MonitorLineText(false, LocalTime(7, 5, 3, 4), rep.data(), rep.size()), "rx 07:05.03.004  AB CD 0E ");
    // A null pointer with length 0 is allowed and leaves the prefix, the time and the two spaces.
    EXPECT_EQ(MonitorLineText(false, LocalTime(0, 0, 0, 0), nullptr, 0), "rx 00:00.00.000  ");

    std::vector<uint8_t> big(256);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    const QString line = MonitorLineText(false, LocalTime(1, 2, 3, 4), big.data(), big.size());
    // 17 is the prefix (3), the time (12) and two spaces; each byte then takes two digits and a
    // space, 785 characters in all.
    EXPECT_EQ(line.size(), 17 + 3 * 256);
    EXPECT_TRUE(line.endsWith("FD FE FF "));
}

// What is listed, and in which colour, for each kind of frame.
struct TRouteCase {
    const char* name;
    TFrameKind kind;
    bool transmitOn, receiveOn;
    uint8_t addressMask;   // filter value 0x03
    bool listed;
    uint32_t color;
    const char* prefix;
};
void PrintTo(const TRouteCase& c, std::ostream* os) { *os << c.name; }

class MonitorRoute : public ::testing::TestWithParam<TRouteCase> {};

TEST_P(MonitorRoute, FramesAreListedByKindSwitchAndFilter) {
    const TRouteCase& c = GetParam();
    TMonitorLines lines;
    TMonitorPort monitor;
    monitor.sink = &lines;
    // Two made-up colours, so that a listed line shows it took the configured one and not a
    // built-in one.
    monitor.transferColor = 0x112233;
    monitor.receiverColor = 0x445566;
    monitor.transmit.flags = c.transmitOn ? ON : 0;
    monitor.receive.flags = c.receiveOn ? ON : 0;
    monitor.receive.addressMask = c.addressMask;
    monitor.receive.addressFilter = 0x03;
    TFrameBuffer frame;
    // The frame comes from 0x40 while the filter value is 0x03: mask 0xFF therefore refuses it and
    // mask 0 lets it through.
    const uint8_t bytes[] = {0x40, 0x03, 0x02, 0x00, 0x01};
    AppendFrameBytes(frame, bytes, sizeof bytes);
    MonitorPortFrame(monitor, c.kind, TFrameEvent{&frame, LocalTime(10, 0, 0, 0)});
    ASSERT_EQ(lines.Count(), c.listed ? 1u : 0u);
    if (!c.listed) return;
    EXPECT_EQ(lines.Line(0).color, c.color);
    EXPECT_EQ(lines.Line(0).text, QString(c.prefix) + "10:00.00.000  40 03 02 00 01 ");
}

// Sent frames depend on the transmit switch alone, and pass even with mask 0xFF. Received and
// unsolicited ones need the receive switch and the filter. Stale ones are listed with both
// switches off and a filter that would refuse them.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorRoute,
    ::testing::Values(
        TRouteCase{"sent_on", TFrameKind::Sent, true, false, 0xFF, true, 0x112233, "tx "},
        TRouteCase{"sent_off", TFrameKind::Sent, false, true, 0, false, 0, ""},
        TRouteCase{"reply_passes", TFrameKind::Received, false, true, 0, true, 0x445566, "rx "},
        TRouteCase{"reply_filtered_out", TFrameKind::Received, true, true, 0xFF, false, 0, ""},
        TRouteCase{"reply_off", TFrameKind::Received, true, false, 0, false, 0, ""},
        TRouteCase{"unsolicited_red", TFrameKind::Unsolicited, false, true, 0, true, kColorRed, "rx "},
        TRouteCase{"unsolicited_filtered_out", TFrameKind::Unsolicited, false, true, 0xFF, false, 0, ""},
        TRouteCase{"stale_always_fuchsia", TFrameKind::Stale, false, false, 0xFF, true, kColorFuchsia, "rx "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorLines, TheOldestLinesAreDroppedBeyondTheBound) {
    TMonitorLines small(5);
    // Eight lines into a store of five: 0, 1 and 2 fall out, so the first line left is "3".
    for (int i = 0; i < 8; ++i) small.AppendLine({QString::number(i), uint32_t(i)});
    ASSERT_EQ(small.Count(), 5u);
    EXPECT_EQ(small.Line(0).text, "3");
    EXPECT_EQ(small.Line(4).text, "7");
    EXPECT_EQ(small.Dropped(), 3u);
    small.Clear();
    EXPECT_EQ(small.Count(), 0u);

    TMonitorLines lines;
    EXPECT_EQ(lines.Limit(), 200000u);
    // The loop runs to 200000 inclusive, which is one line more than the default bound, so just
    // line "0" is lost.
    for (int i = 0; i <= 200000; ++i) lines.AppendLine({QString::number(i), 0});
    EXPECT_EQ(lines.Count(), 200000u);
    EXPECT_EQ(lines.Line(0).text, "1");
    EXPECT_EQ(lines.Line(199999).text, "200000");
}

TEST(MonitorFilterRecord, ClearZeroesAllFiveBytes) {
    TMonitorFilter f{1, 2, 3, 4, 5};
    ClearMonitorFilter(f);
    // The OR is zero only when all five fields are; they start with different non-zero values so
    // that one left out would show.
    EXPECT_EQ(f.flags | f.addressMask | f.addressFilter | f.functionMask | f.functionFilter, 0);
}

// ---------------------------------------------------------------------------
// On the line: the port thread polls two devices.

class MonitorOnLine : public ::testing::Test {
protected:
    void SetUp() override {
        line = std::make_unique<devsim::PtyLine>();
        ::setenv("KELVORA_PORTS", line->Path().c_str(), 1);
        link = std::make_unique<TLink>(kSlotCount);
        // The rest of 30 ms is long on purpose: the second half of a split reply, held back for 25
        // ms, has to fall into it.
        link->portSettings = {1, 115200, 8, 0, 0, 30000, 60000};
        monitor.sink = &lines;
        link->client.listeners.frame = [this](TFrameKind kind, const TFrameEvent& ev) {
            MonitorPortFrame(monitor, kind, ev);
        };
        Add(0, 0x03);
        Add(1, 0x40);
    }
    void TearDown() override {
        // Must also succeed when Run has already stopped the thread. The link is destroyed only
        // after that, since the thread works on it.
        EXPECT_TRUE(link->portThread.StopAndWait());
        link.reset();
        line.reset();
        ::unsetenv("KELVORA_PORTS");
    }

    void Add(uint16_t slot, uint8_t address) {
        const TRegisterBlockDef def{kBlockRead, kBlockCyclic, 0x0000, 4, 4, 4};
        auto dev = std::make_shared<devsim::SimDevice>(address);
        dev->AddBlocks(&def, 1);
        dev->SetRegisters(0, {0x1111, 0x2222, 0x3333, 0x4444});
        dev->SetTurnaround(300us);
        line->AddDevice(dev);
        std::lock_guard lock(RegisterMapLock());
        ASSERT_TRUE(RegisterMapCreate(link->deviceTable.maps[slot], kKindCharger, address, &def, 1, false));
        RegisterMapSetEnabled(link->deviceTable.maps[slot].get(), true);
    }

    void Run(size_t requests) {
        line->Start();
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        // Counts requests, not replies, so the last exchange may be unfinished when the port
        // stops.
        ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= requests; }, 5s));
        ASSERT_TRUE(link->portThread.StopAndWait());
    }

    std::vector<std::pair<std::string, uint32_t>> Lines() const {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (size_t i = 0; i < lines.Count(); ++i) {
            // Without the time: prefix and bytes.
            const QString t = lines.Line(i).text;
            // Characters 3 to 16 are the time and its two spaces; mid(17) begins at the first hex
            // byte.
            out.emplace_back((t.left(3) + t.mid(17)).toStdString(), lines.Line(i).color);
        }
        return out;
    }

    std::unique_ptr<devsim::PtyLine> line;
    std::unique_ptr<TLink> link;
    TMonitorLines lines;
    TMonitorPort monitor;
};

TEST_F(MonitorOnLine, SentFramesAndRepliesOfTheFilteredAddressAreListed) {
    monitor.transmit.flags = ON;
    monitor.receive.flags = ON;
    monitor.receive.addressMask = 0xFF;
    monitor.receive.addressFilter = 0x03;
    Run(4);
    const auto got = Lines();
    // Four requests go to 3, 0x40, 3, 0x40. That gives four sent lines and two replies from
    // address 3, six in all.
    ASSERT_GE(got.size(), 6u);
    // Listed lines end with a space after the last byte, so the expected text needs one added.
    const std::string tx3 = "tx " + test::Hex(test::WithCrc(test::Bytes({0x03, 0x03, 0, 0, 0, 4}))) + " ";
    const std::string rx3 =
        "rx " + test::Hex(test::WithCrc(test::Bytes({0x03, 0x03, 8, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}))) +
        " ";
    const std::string tx40 = "tx " + test::Hex(test::WithCrc(test::Bytes({0x40, 0x03, 0, 0, 0, 4}))) + " ";
    // Address 3: request and reply; address 0x40: the request only.
    EXPECT_EQ(got[0], std::make_pair(tx3, kColorGray));
    EXPECT_EQ(got[1], std::make_pair(rx3, kColorBlack));
    EXPECT_EQ(got[2], std::make_pair(tx40, kColorGray));
    EXPECT_EQ(got[3], std::make_pair(tx3, kColorGray));
    for (const auto& l : got) EXPECT_EQ(l.first.find("rx 40"), std::string::npos) << l.first;
}

TEST_F(MonitorOnLine, SwitchedOffListsNothing) {
    // The monitor's switches are left as constructed, so this also checks that both start out off.
    Run(4);
    EXPECT_EQ(lines.Count(), 0u);
}

TEST_F(MonitorOnLine, AFrameEndingDuringTheRestIsListedInRed) {
    monitor.transmit.flags = ON;
    monitor.receive.flags = ON;
    // Only the first reply is split; the exchanges after it run normally.
    line->SetFault(0x03, Fault::Split(25ms).Times(1));
    Run(3);
    const auto got = Lines();
    ASSERT_GE(got.size(), 4u);
    // The reply's first half ends the wait (and fails its checks), the
    // second half ends during the rest.
    EXPECT_EQ(got[0].second, kColorGray);
    EXPECT_EQ(got[1].second, kColorBlack);
    EXPECT_EQ(got[2].second, kColorRed);
    EXPECT_EQ(got[1].first.substr(0, 11), "rx 03 03 08");
    // A line is 3 characters of prefix and 3 per byte, so (size - 3) / 3 is its byte count. The
    // whole reply has 3 header bytes, 8 data bytes and 2 of CRC, which makes 13.
    EXPECT_EQ((got[1].first.size() - 3) / 3 + (got[2].first.size() - 3) / 3, 13u) << "the whole reply, in two lines";
}

}  // namespace
}  // namespace kelvora
