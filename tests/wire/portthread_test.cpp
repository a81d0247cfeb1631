// The real port thread and poll cycle on a pseudo-terminal, with simulated
// devices answering on the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>

#include "devsim/ptyline.h"
#include "devsim/simdevice.h"
#include "link/linkclient.h"
#include "link/rtuframe.h"
#include "shell/devicetable.h"
#include "simlinetest.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::Hex;
using test::WaitUntil;
using devsim::Fault;
using devsim::Frame;

// Records what the dispatcher hands to a slot.
struct TRecordingSlot : TSlotHandler {
    struct TDone {
        uint8_t kind;
        uint16_t block;
        bool answered;
        uint8_t exception;
        bool noLink;
    };
    std::vector<TDone> done;
    int opened = 0, closed = 0, transmitted = 0;
    void ReadDone(TDeviceRegisterMap& m, bool answered) override {
        done.push_back({kTransRead, m.currentBlock, answered, m.exchange.exceptionCode,
                        (m.exchange.flags & kExchNoLink) != 0});
    }
    void WriteDone(TDeviceRegisterMap& m, bool answered) override {
        done.push_back({kTransWrite, m.currentBlock, answered, m.exchange.exceptionCode,
                        (m.exchange.flags & kExchNoLink) != 0});
    }
    void AfterTransmit(TDeviceRegisterMap&) override { ++transmitted; }
    void PortOpened() override { ++opened; }
    void PortClosed() override { ++closed; }
    size_t Answered() const {
        size_t n = 0;
        for (const auto& d : done) n += d.answered;
        return n;
    }
};

class PortThread : public test::SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeRest = 5000;
        link->portSettings.timeWait = 60000;
        link->client.listeners.statusLine = [this](int index, TWallTime) { status.push_back(index); };
        link->client.listeners.message = [this](const QString& text, const QString&) {
            messages.push_back(text.toStdString());
        };
        link->client.listeners.frame = [this](TFrameKind kind, const TFrameEvent& ev) {
            frames.push_back({kind, Frame(ev.frame->data, ev.frame->data + ev.frame->length)});
        };
        for (auto& slot : rec) slot = std::make_unique<TRecordingSlot>();
        for (int s = 0; s < kSlotCount; ++s) link->dispatcher.handlers[s] = rec[s].get();
    }

    // A simulated device and its map in a slot, with the given blocks.
    std::shared_ptr<devsim::SimDevice> AddDevice(uint16_t slot, uint8_t address, std::vector<TRegisterBlockDef> defs) {
        auto dev = std::make_shared<devsim::SimDevice>(address);
        dev->AddBlocks(defs.data(), defs.size());
        dev->SetTurnaround(500us);
        line->AddDevice(dev);
        std::lock_guard lock(RegisterMapLock());
        EXPECT_TRUE(RegisterMapCreate(link->deviceTable.maps[slot], kKindCharger, address, defs.data(),
                                      uint16_t(defs.size()), false));
        RegisterMapSetEnabled(link->deviceTable.maps[slot].get(), true);
        return dev;
    }

    TDeviceRegisterMap& Map(uint16_t slot) { return *link->deviceTable.maps[slot]; }

    size_t FramesOf(TFrameKind kind) const {
        size_t n = 0;
        for (const auto& f : frames) n += f.first == kind;
        return n;
    }

    std::unique_ptr<TRecordingSlot> rec[kSlotCount];
    std::vector<int> status;
    std::vector<std::string> messages;
    std::vector<std::pair<TFrameKind, Frame>> frames;
};

constexpr uint8_t CYC = kBlockCyclic;

TEST_F(PortThread, PollsTheBlocksOfEnabledDevicesRoundRobin) {
    auto charger = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0600, 10, 8, 8}});
    auto inverter = AddDevice(1, 0x03, {{kBlockRead, CYC, 0x0000, 4, 4, 4}});
    for (uint16_t i = 0; i < 10; ++i) charger->SetRegister(uint16_t(0x0600 + i), uint16_t(0x1100 + i));
    inverter->SetRegister(0x0002, 0xBEEF);
    Open();
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 6; }, 3s));
    link->portThread.StopAndWait();
    const std::vector<std::string> expected = {
        Hex(test::WithCrc(test::Bytes({0x40, 0x03, 0x06, 0x00, 0x00, 0x08}))),
        Hex(test::WithCrc(test::Bytes({0x40, 0x03, 0x06, 0x08, 0x00, 0x02}))),
        Hex(test::WithCrc(test::Bytes({0x03, 0x03, 0x00, 0x00, 0x00, 0x04}))),
    };
    const auto sent = RequestsHex();
    ASSERT_GE(sent.size(), 6u);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(sent[k], expected[k % 3]) << k;
    EXPECT_EQ(Map(0).blocks[0].valuesRead[9], 0x1109);
    EXPECT_EQ(Map(1).blocks[0].valuesRead[2], 0xBEEF);
    EXPECT_GE(rec[0]->Answered(), 4u);
    EXPECT_EQ(rec[0]->opened, 1);
    EXPECT_EQ(rec[0]->closed, 1);
    EXPECT_EQ(status, (std::vector<int>{0, 2}));
}

TEST_F(PortThread, WritesMarkedRegistersAndTheAcknowledgementCompletesTheCheck) {
    auto dev = AddDevice(0, 0x03, {{kBlockRead, CYC, 0x0000, 2, 2, 2}, {kBlockReadWrite, 0, 0x2000, 3, 3, 3}});
    Open();
    {
        std::lock_guard lock(RegisterMapLock());
        TRegisterBlock& b = Map(0).blocks[1];
        b.valuesToWrite = {0x0003, 0x0001, 0x0100};
        MarkBlockForWrite(b);
        link->WakePolling();
    }
    ASSERT_TRUE(WaitUntil([&] { return dev->Register(0x2002) == 0x0100; }, 3s));
    const std::string write = Hex(test::WithCrc(
        test::Bytes({0x03, 0x10, 0x20, 0x00, 0x00, 0x03, 0x06, 0x00, 0x03, 0x00, 0x01, 0x01, 0x00})));
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->transmitted >= 1 && !rec[0]->done.empty() &&
                                       std::any_of(rec[0]->done.begin(), rec[0]->done.end(),
                                                   [](auto& d) { return d.kind == kTransWrite; }); },
                          3s));
    link->portThread.StopAndWait();
    const auto sent = RequestsHex();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), write), 1);
    uint16_t count = 0;
    EXPECT_EQ(CheckWrite(Map(0), 1, count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Map(0).blocks[1].flags & kBlockWritePending);
}

TEST_F(PortThread, TimedOutWriteIsSentAgain) {
    auto dev = AddDevice(0, 0x03, {{kBlockReadWrite, 0, 0x2000, 3, 3, 3}});
    line->SetFault(0x03, Fault::NoReply().Times(1));
    Open();
    {
        std::lock_guard lock(RegisterMapLock());
        TRegisterBlock& b = Map(0).blocks[0];
        b.valuesToWrite = {7, 8, 9};
        MarkBlockForWrite(b);
        link->WakePolling();
    }
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= 1; }, 3s));
    link->portThread.StopAndWait();
    ASSERT_GE(rec[0]->done.size(), 2u);
    EXPECT_FALSE(rec[0]->done[0].answered);
    EXPECT_TRUE(rec[0]->done[1].answered);
    EXPECT_EQ(line->RequestCount(), 2u);
    uint16_t count = 0;
    EXPECT_EQ(CheckWrite(Map(0), 0, count), 1);
}

TEST_F(PortThread, FiveTimeoutsMarkNoLinkAndAFrameClearsIt) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 4, 4, 4}});
    link->portSettings.timeWait = 30000;
    link->portSettings.timeRest = 1000;
    Open();
    // No link from the opening until the device has answered once.
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= 1; }, 5s));
    EXPECT_TRUE(rec[0]->done.front().noLink || rec[0]->done.front().answered);
    line->SetFault(0x40, Fault::NoReply().Times(5));
    size_t first = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (first = 0; first < rec[0]->done.size() && rec[0]->done[first].answered; ++first) {
        }
        return rec[0]->done.size() >= first + 6;
    }, 5s));
    link->portThread.StopAndWait();
    // The fifth time-out sets the bit; the frame after it clears it.
    const auto& d = rec[0]->done;
    for (size_t k = first; k < first + 4; ++k) {
        EXPECT_FALSE(d[k].answered) << k;
        EXPECT_FALSE(d[k].noLink) << k;
    }
    EXPECT_FALSE(d[first + 4].answered);
    EXPECT_TRUE(d[first + 4].noLink);
    EXPECT_TRUE(d[first + 5].answered);
    EXPECT_FALSE(d[first + 5].noLink);
    EXPECT_EQ(Map(0).noReplyCount, 0);
}

TEST_F(PortThread, NoLinkFromOpeningUntilTheDeviceAnswers) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 4, 4, 4}});
    line->SetFault(0x40, Fault::NoReply().Times(2));
    link->portSettings.timeWait = 30000;
    link->portSettings.timeRest = 1000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= 1; }, 5s));
    link->portThread.StopAndWait();
    const auto& d = rec[0]->done;
    ASSERT_GE(d.size(), 3u);
    EXPECT_TRUE(d[0].noLink);
    EXPECT_TRUE(d[1].noLink);
    EXPECT_TRUE(d[2].answered);
    EXPECT_FALSE(d[2].noLink);
}

// How the thread cuts frames: more than 16 ms of silence ends a frame. The
// gaps keep a margin a loaded machine cannot eat: 8 ms below the silence for
// one frame, 9 ms and more above it for two.
struct TSplitCase {
    const char* name;
    int gapMs;
    bool oneFrame;
};

class PortThreadSplit : public PortThread, public ::testing::WithParamInterface<TSplitCase> {};

TEST_P(PortThreadSplit, SilenceCutsFrames) {
    auto dev = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 8, 8, 8}});
    dev->SetRegister(0x0007, 0x7777);
    line->SetFault(0x40, Fault::Split(std::chrono::milliseconds(GetParam().gapMs)).Times(1));
    link->portSettings.timeWait = 150000;
    // The rest runs from the first half's end (16 ms after its last byte) for
    // 60 ms: the second half, 40 ms after the first, ends 16 ms later, well
    // inside it.
    link->portSettings.timeRest = 60000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->done.size() >= 2; }, 5s));
    link->portThread.StopAndWait();
    if (GetParam().oneFrame) {
        EXPECT_TRUE(rec[0]->done[0].answered);
        EXPECT_EQ(FramesOf(TFrameKind::Unsolicited), 0u);
    } else {
        // The first half is a frame that fails its checks; the second half
        // comes during the rest and is listed as unsolicited.
        EXPECT_FALSE(rec[0]->done[0].answered);
        EXPECT_EQ(FramesOf(TFrameKind::Unsolicited), 1u);
    }
    EXPECT_EQ(Map(0).blocks[0].valuesRead[7], 0x7777);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PortThreadSplit,
                         ::testing::Values(TSplitCase{"gap8ms_one_frame", 8, true},
                                           TSplitCase{"gap25ms_two_frames", 25, false},
                                           TSplitCase{"gap40ms_two_frames", 40, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TBadReplyCase {
    const char* name;
    Fault fault;
};

void PrintTo(const TBadReplyCase& c, std::ostream* os) { *os << c.name; }

class PortThreadBadReply : public PortThread, public ::testing::WithParamInterface<TBadReplyCase> {};

// A frame that ends within the reply wait counts as an answer of the line
// (the no-reply count is reset) but stores nothing unless it passes the checks.
TEST_P(PortThreadBadReply, IsNotStoredButResetsTheNoReplyCount) {
    auto dev = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 4, 4, 4}});
    dev->SetRegister(0x0001, 0x1234);
    {
        std::lock_guard lock(RegisterMapLock());
        Map(0).noReplyCount = 3;
    }
    line->SetFault(0x40, Fault(GetParam().fault).Times(1));
    // A wait a loaded machine cannot run out of: the frame must come within it.
    link->portSettings.timeWait = 500000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->done.size() >= 1; }, 3s));
    link->portThread.StopAndWait();
    EXPECT_FALSE(rec[0]->done[0].answered);
    EXPECT_EQ(FramesOf(TFrameKind::Received), rec[0]->done.size() >= 2 ? 2u : 1u);
    if (rec[0]->done.size() >= 2) {
        EXPECT_TRUE(rec[0]->done[1].answered);
        EXPECT_EQ(Map(0).blocks[0].valuesRead[1], 0x1234);
    }
    EXPECT_EQ(Map(0).noReplyCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, PortThreadBadReply,
                         ::testing::Values(TBadReplyCase{"bad_crc", Fault::BadCrc()},
                                           TBadReplyCase{"truncated", Fault::Truncate(3)},
                                           TBadReplyCase{"garbage", Fault::Garbage()},
                                           TBadReplyCase{"other_address", Fault::OtherAddress(0x41)},
                                           // A good CRC around what does not answer the read.
                                           TBadReplyCase{"another_function", Fault::Patch(1, 0x04)},
                                           TBadReplyCase{"another_byte_count", Fault::Reshape(7, {{2, 0x04}})},
                                           TBadReplyCase{"short", Fault::Reshape(7)},
                                           TBadReplyCase{"noise_of_250_bytes", Fault::Reshape(250)}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the slot handler saw of block 0 at each read's end: the value of
// register 1 and whether any register of the block arrived in the run.
struct TBlockWatch : TRecordingSlot {
    struct TSeen {
        uint16_t value;
        bool arrived;
    };
    std::vector<TSeen> seen;
    void ReadDone(TDeviceRegisterMap& m, bool answered) override {
        TRecordingSlot::ReadDone(m, answered);
        const TRegisterBlock& b = m.blocks[0];
        bool any = false;
        for (uint16_t i = 0; i < b.count; ++i) any = any || BitTest(b.arrived, i);
        seen.push_back({b.valuesRead[1], any});
    }
};

// Frames of the polled device with a good CRC that do not answer the read
// of 4 registers (40 03 00 00 00 04): each is a bad reply as a bad CRC is.
// The bus monitor lists it as received; no value, no arrival; the read
// ends unanswered and the next one brings the device's values.
struct TNotAnAnswerCase {
    const char* name;
    std::vector<uint8_t> frame;   // as it goes on the line, CRC included
};

void PrintTo(const TNotAnAnswerCase& c, std::ostream* os) { *os << c.name; }

class PortThreadNotAnAnswer : public PortThread, public ::testing::WithParamInterface<TNotAnAnswerCase> {};

TEST_P(PortThreadNotAnAnswer, IsABadReply) {
    TBlockWatch watch;
    link->dispatcher.handlers[0] = &watch;
    auto dev = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 4, 4, 4}});
    dev->SetRegister(0x0001, 0x1234);
    line->SetFault(0x40, Fault::Garbage(GetParam().frame).Times(1));
    // A wait a loaded machine cannot run out of: the frame must come within it.
    link->portSettings.timeWait = 500000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return watch.done.size() >= 2; }, 3s));
    link->portThread.StopAndWait();
    link->dispatcher.handlers[0] = rec[0].get();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, TFrameKind::Sent);
    EXPECT_EQ(Hex(frames[0].second), "40 03 00 00 00 04 4B 18");
    EXPECT_EQ(frames[1].first, TFrameKind::Received);
    EXPECT_EQ(Hex(frames[1].second), Hex(GetParam().frame));
    EXPECT_FALSE(watch.done[0].answered);
    EXPECT_EQ(watch.seen[0].value, 0) << "nothing of the frame was stored";
    EXPECT_FALSE(watch.seen[0].arrived);
    EXPECT_TRUE(watch.done[1].answered);
    EXPECT_EQ(watch.seen[1].value, 0x1234);
    EXPECT_TRUE(watch.seen[1].arrived);
    EXPECT_EQ(Map(0).noReplyCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PortThreadNotAnAnswer,
    ::testing::Values(
        TNotAnAnswerCase{"function_0x04", test::WithCrc(test::Bytes({0x40, 0x04, 0x08, 0x00, 0x00, 0x66, 0x66, 0x00,
                                                                     0x00, 0x00, 0x00}))},
        TNotAnAnswerCase{"function_0x10", test::WithCrc(test::Bytes({0x40, 0x10, 0x08, 0x00, 0x00, 0x66, 0x66, 0x00,
                                                                     0x00, 0x00, 0x00}))},
        TNotAnAnswerCase{"three_registers",
                         test::WithCrc(test::Bytes({0x40, 0x03, 0x06, 0x00, 0x00, 0x66, 0x66, 0x00, 0x00}))},
        TNotAnAnswerCase{"byte_count_8_frame_short", test::WithCrc(test::Bytes({0x40, 0x03, 0x08, 0x00, 0x00, 0x66,
                                                                                0x66}))},
        TNotAnAnswerCase{"byte_count_8_frame_padded",
                         test::WithCrc(test::Bytes({0x40, 0x03, 0x08, 0x00, 0x00, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00}))},
        TNotAnAnswerCase{"exception_code_0", test::WithCrc(test::Bytes({0x40, 0x83, 0x00}))},
        TNotAnAnswerCase{"exception_of_a_write", test::WithCrc(test::Bytes({0x40, 0x90, 0x02}))}),
    [](const auto& info) { return std::string(info.param.name); });

// A write acknowledgement that echoes another start or quantity does not
// acknowledge the write: it goes out again and the device's echo ends it.
TEST_F(PortThread, AnAcknowledgementOfAnotherWriteIsABadReply) {
    auto dev = AddDevice(0, 0x03, {{kBlockReadWrite, 0, 0x2000, 3, 3, 3}});
    line->SetFault(0x03, Fault::Garbage(test::WithCrc(test::Bytes({0x03, 0x10, 0x20, 0x01, 0x00, 0x03}))).Times(1));
    link->portSettings.timeWait = 500000;
    Open();
    {
        std::lock_guard lock(RegisterMapLock());
        TRegisterBlock& b = Map(0).blocks[0];
        b.valuesToWrite = {7, 8, 9};
        MarkBlockForWrite(b);
        link->WakePolling();
    }
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= 1; }, 3s));
    link->portThread.StopAndWait();
    const std::string write = "03 10 20 00 00 03 06 00 07 00 08 00 09 BE 06";
    EXPECT_EQ(RequestsHex(), (std::vector<std::string>{write, write}));
    ASSERT_EQ(rec[0]->done.size(), 2u);
    EXPECT_FALSE(rec[0]->done[0].answered);
    EXPECT_TRUE(rec[0]->done[1].answered);
    uint16_t count = 0;
    EXPECT_EQ(CheckWrite(Map(0), 0, count), 1);
}

// A device late with its reply to the read of block 1 (2 registers): the
// reply begins after the next request (block 0, 4 registers, which the
// device leaves unanswered) left and ends within its wait. It answers
// another read, so it is a bad reply: nothing of it lands in block 0.
// Timeline (wait 200 ms, rest 20 ms): block 1 read at 0, its time-out at
// 200, block 0 read at 220, the late reply from 300 to 316 (+16 ms of
// silence), 104 ms before block 0's wait ends: a main thread 80 ms late
// with the next request still sends it before the late reply begins.
TEST_F(PortThread, ALateReplyToAnotherReadIsABadReply) {
    TBlockWatch watch;
    link->dispatcher.handlers[0] = &watch;
    auto dev = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 4, 4, 4}, {kBlockRead, CYC, 0x0010, 2, 2, 2}});
    dev->SetRegisters(0x0000, {0xA0A0, 0xA1A1, 0xA2A2, 0xA3A3});
    dev->SetRegisters(0x0010, {0xB0B0, 0xB1B1});
    link->portSettings.timeWait = 200000;
    link->portSettings.timeRest = 20000;
    auto stage = std::make_shared<std::atomic<int>>(0);
    dev->SetFunctionHook([stage](devsim::SimDevice& d, const Frame& request) -> std::optional<Frame> {
        const uint16_t first = uint16_t(request[2] << 8 | request[3]);
        if (*stage == 0 && first == 0x0010) {
            *stage = 1;
            d.SetTurnaround(300ms);
        } else if (*stage == 1 && first == 0x0000) {
            *stage = 2;
            d.SetTurnaround(500us);
            return Frame{};   // no reply of its own
        }
        return std::nullopt;
    });
    Open();
    ASSERT_TRUE(WaitUntil([&] { return watch.done.size() >= 5; }, 5s));
    link->portThread.StopAndWait();
    link->dispatcher.handlers[0] = rec[0].get();
    const std::vector<std::string> sent = RequestsHex();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[1], "40 03 00 10 00 02 CA DF");
    EXPECT_EQ(sent[2], "40 03 00 00 00 04 4B 18");
    // The late frame was taken as the reply to block 0's read (not as a
    // stale or stray frame) and refused.
    const Frame late = test::WithCrc(test::Bytes({0x40, 0x03, 0x04, 0xB0, 0xB0, 0xB1, 0xB1}));
    const auto it = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.second == late; });
    ASSERT_NE(it, frames.end());
    EXPECT_EQ(it->first, TFrameKind::Received);
    EXPECT_FALSE(watch.done[1].answered) << "block 1 timed out";
    EXPECT_EQ(watch.done[2].block, 0);
    EXPECT_FALSE(watch.done[2].answered);
    for (const auto& seen : watch.seen) EXPECT_NE(seen.value, 0xB1B1);
    EXPECT_EQ(Map(0).blocks[0].valuesRead[1], 0xA1A1);
}

// A device that answers later than the reply wait: its reply begins during
// the rest and ends within the next request's wait. It began before that
// request left, so it is no reply to it: listed as stale, and the request
// is handled as timed out. Polling goes on.
TEST_F(PortThread, LateReplyIsStaleAndPollingGoesOn) {
    auto dev = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 4, 4, 4}});
    // Request 1 at 0 ms times out at 60, request 2 leaves after the rest at
    // 120; the reply to request 1 begins at 65 and ends at 65 + 60 + 16 =
    // 141, within request 2's wait (to 180). A simulator late by up to
    // 35 ms changes nothing: the reply to request 2 (from 185) still ends
    // before request 3 leaves at 240.
    dev->SetTurnaround(65ms);
    line->SetFault(0x40, Fault::Split(60ms).Times(1));
    link->portSettings.timeWait = 60000;
    link->portSettings.timeRest = 60000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->done.size() >= 3; }, 5s));
    link->portThread.StopAndWait();
    EXPECT_EQ(FramesOf(TFrameKind::Stale), 1u);
    EXPECT_FALSE(rec[0]->done[0].answered);
    EXPECT_FALSE(rec[0]->done[1].answered);
}

TEST_F(PortThread, ExceptionReplyStoresItsCode) {
    // The map asks for registers the device does not have.
    auto dev = std::make_shared<devsim::SimDevice>(0x40);
    const TRegisterBlockDef deviceDefs[] = {{kBlockRead, CYC, 0x0000, 2, 2, 2}};
    dev->AddBlocks(deviceDefs, 1);
    line->AddDevice(dev);
    {
        const TRegisterBlockDef defs[] = {{kBlockRead, CYC, 0x0100, 2, 2, 2}};
        std::lock_guard lock(RegisterMapLock());
        RegisterMapCreate(link->deviceTable.maps[0], kKindCharger, 0x40, defs, 1, false);
        RegisterMapSetEnabled(link->deviceTable.maps[0].get(), true);
    }
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->done.size() >= 1; }, 3s));
    link->portThread.StopAndWait();
    EXPECT_TRUE(rec[0]->done[0].answered);
    EXPECT_EQ(rec[0]->done[0].exception, 2);
    EXPECT_FALSE(BitTest(Map(0).blocks[0].received, 0));
}

TEST_F(PortThread, RestTimeIsKeptBetweenTransactions) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    link->portSettings.timeRest = 30000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 4; }, 3s));
    link->portThread.StopAndWait();
    const auto requests = line->Requests();
    const auto replies = line->Replies();
    ASSERT_GE(replies.size(), 3u);
    for (size_t k = 0; k + 1 < requests.size() && k < replies.size(); ++k) {
        // The next request waits for the frame's 16 ms silence and the rest.
        const auto gap = requests[k + 1].start - replies[k].end;
        EXPECT_GE(gap, 16ms + 30ms) << k;
    }
}

// The rest is silence kept on the line after a transaction: it runs from
// the reply's end, and the main thread's handling of the reply (here a slow
// one of 30 ms) is part of it rather than added to it.
TEST_F(PortThread, TheMainThreadsHandlingOfAReplyIsPartOfTheRest) {
    struct TSlowSlot : TRecordingSlot {
        void ReadDone(TDeviceRegisterMap& m, bool answered) override {
            TRecordingSlot::ReadDone(m, answered);
            std::this_thread::sleep_for(30ms);
        }
    };
    TSlowSlot slow;
    link->dispatcher.handlers[0] = &slow;
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    link->portSettings.timeRest = 30000;
    Open();
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 8; }, 5s));
    link->portThread.StopAndWait();
    link->dispatcher.handlers[0] = rec[0].get();
    const auto requests = line->Requests();
    const auto replies = line->Replies();
    std::vector<std::chrono::steady_clock::duration> gaps;
    for (size_t k = 0; k + 1 < requests.size() && k < replies.size(); ++k)
        gaps.push_back(requests[k + 1].start - replies[k].end);
    ASSERT_GE(gaps.size(), 5u);
    for (auto gap : gaps) EXPECT_GE(gap, 16ms + 30ms);
    // 16 ms silence + 30 ms rest = 46 ms; with the handling added it would
    // be 76 ms.
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 62ms);
}

// A main thread that is busy (here for 200 ms, from 10 ms after it handled
// the first reply) while the next request leaves and its reply comes does not
// stretch that transaction: the port thread times the reply wait, reads the
// reply and cuts it by its silence on the line meanwhile. The request after
// it leaves the time-out + rest after the request, or the 16 ms silence +
// rest after the reply's last byte, as on a quiet machine; had the port
// thread waited for the main thread, the wait or the silence would begin
// only when the main thread was free (about 110 ms later).
struct TBusyCase {
    const char* name;
    bool answers;     // the second request is answered (else it times out)
    int expectedMs;   // from the second request's end (time-out) or reply's end to the third request
};

class PortThreadBusyMain : public PortThread, public ::testing::WithParamInterface<TBusyCase> {};

TEST_P(PortThreadBusyMain, DoesNotStretchTheTransaction) {
    struct TBusySlot : TRecordingSlot {
        std::function<void()> firstReply;
        void ReadDone(TDeviceRegisterMap& m, bool answered) override {
            TRecordingSlot::ReadDone(m, answered);
            if (done.size() == 1 && firstReply) firstReply();
        }
    };
    TBusySlot busy;
    link->dispatcher.handlers[0] = &busy;
    auto dev = AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    dev->SetTurnaround(20ms);
    link->portSettings.timeWait = 100000;
    link->portSettings.timeRest = 100000;
    std::chrono::steady_clock::time_point busyFrom{}, busyTo{};
    busy.firstReply = [&] {
        if (!GetParam().answers) line->SetFault(0x40, Fault::NoReply().Times(1));
        QTimer::singleShot(10, [&] {
            busyFrom = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(200ms);
            busyTo = std::chrono::steady_clock::now();
        });
    };
    Open();
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 3; }, 5s));
    link->portThread.StopAndWait();
    link->dispatcher.handlers[0] = rec[0].get();
    const auto requests = line->Requests();
    const auto replies = line->Replies();
    ASSERT_GE(requests.size(), 3u);
    ASSERT_GE(busy.done.size(), 2u);
    EXPECT_TRUE(busy.done[0].answered);
    EXPECT_EQ(busy.done[1].answered, GetParam().answers);
    // The main thread was busy while the second request left.
    ASSERT_NE(busyTo, std::chrono::steady_clock::time_point{});
    EXPECT_LT(busyFrom, requests[1].start);
    EXPECT_GT(busyTo, requests[1].end);
    const auto from = GetParam().answers ? replies.at(1).end : requests[1].end;
    const auto gap = requests[2].start - from;
    const auto expected = std::chrono::milliseconds(GetParam().expectedMs);
    EXPECT_GE(gap, expected - 5ms);
    EXPECT_LT(gap, expected + 60ms);
}

INSTANTIATE_TEST_SUITE_P(Busy, PortThreadBusyMain,
                         ::testing::Values(TBusyCase{"reply_silence_and_rest", true, 16 + 100},
                                           TBusyCase{"timeout_and_rest", false, 100 + 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// The poll cycle starts in the port-opened call; its first request leaves at
// once, whatever the rest time, not after the port thread's idle wait of
// 50 ms.
TEST_F(PortThread, FirstRequestLeavesAtOnceAfterThePortOpened) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    link->portSettings.timeRest = 50000;
    std::chrono::steady_clock::time_point opened{};
    link->client.listeners.portOpened = [&] { opened = std::chrono::steady_clock::now(); };
    Open();
    ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 1; }, 3s));
    link->portThread.StopAndWait();
    const auto requests = line->Requests();
    ASSERT_FALSE(requests.empty());
    ASSERT_NE(opened, std::chrono::steady_clock::time_point{});
    // One request frame of 8 bytes takes under 1 ms at 115200; the idle
    // wait would add 50 ms.
    EXPECT_LT(requests[0].start - opened, 25ms);
}

// "Порт открыт" carries the time the port opened, and no request leaves
// before it: over several openings with a long rest, the first request's
// first byte (the simulated line's clock, taken to the wall clock) comes at
// or after the time on the status line.
TEST_F(PortThread, FirstRequestNeverPrecedesThePortOpenedTime) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    link->portSettings.timeRest = 500000;
    std::vector<TWallTime> stamps;
    link->client.listeners.statusLine = [&](int index, TWallTime when) {
        if (index == 0) stamps.push_back(when);
    };
    // The wall clock less the monotonic one, read between two monotonic reads
    // a few microseconds apart.
    const auto s0 = std::chrono::steady_clock::now();
    const TWallTime w = std::chrono::system_clock::now();
    const auto s1 = std::chrono::steady_clock::now();
    ASSERT_LT(s1 - s0, 1ms);
    const auto toWall = [&](std::chrono::steady_clock::time_point t) {
        return w + std::chrono::duration_cast<std::chrono::system_clock::duration>(t - (s0 + (s1 - s0) / 2));
    };
    line->Start();
    for (int round = 0; round < 5; ++round) {
        line->ClearLog();
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        ASSERT_TRUE(WaitUntil([&] { return line->RequestCount() >= 1; }, 3s)) << round;
        ASSERT_TRUE(link->portThread.StopAndWait());
        ASSERT_EQ(stamps.size(), size_t(round + 1));
        const auto first = toWall(line->Requests().at(0).start);
        EXPECT_GE(first, stamps.back())
            << "round " << round << ": the first request left "
            << std::chrono::duration<double, std::micro>(stamps.back() - first).count()
            << " us before the time of \"Порт открыт\"";
    }
}

TEST_F(PortThread, StartStopRestartAndStopDuringOpening) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    line->Start();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        EXPECT_FALSE(link->portThread.Start(link->portSettings));   // one thread at a time
        ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= size_t(round + 1); }, 3s));
        ASSERT_TRUE(link->portThread.StopAndWait());
        EXPECT_FALSE(link->PortOpen());
    }
    // A stop given at once is never lost, whatever stage the opening is in.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        link->portThread.Stop();
        ASSERT_TRUE(link->portThread.StopAndWait());
        EXPECT_FALSE(link->portThread.Alive());
    }
    EXPECT_EQ(rec[0]->opened, rec[0]->closed);
}

TEST_F(PortThread, ReconfigureClosesAndReopens) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= 1; }, 3s));
    TPortSettings other = link->portSettings;
    other.baudRate = 19200;
    link->portThread.Reconfigure(other);
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->opened == 2; }, 3s));
    ASSERT_TRUE(WaitUntil([&] { return line->CurrentLine().baudRate == 19200; }, 3s));
    link->portThread.StopAndWait();
    EXPECT_EQ(status, (std::vector<int>{0, 2, 0, 2}));
}

TEST_F(PortThread, VanishedPortIsClosedWithAMessageAndCanBeOpenedAgain) {
    AddDevice(0, 0x40, {{kBlockRead, CYC, 0x0000, 2, 2, 2}});
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() >= 1; }, 3s));
    line->HangUp();
    ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 3s));
    EXPECT_FALSE(link->PortOpen());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Связь с портом потеряна: Ошибка ввода-вывода");
    EXPECT_EQ(status.back(), 2);
    // A new adapter appears at the same place in the port list.
    line = std::make_unique<devsim::PtyLine>();
    ::setenv("KELVORA_PORTS", line->Path().c_str(), 1);
    auto dev = std::make_shared<devsim::SimDevice>(0x40);
    const TRegisterBlockDef defs[] = {{kBlockRead, CYC, 0x0000, 2, 2, 2}};
    dev->AddBlocks(defs, 1);
    line->AddDevice(dev);
    const size_t before = rec[0]->Answered();
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rec[0]->Answered() > before; }, 3s));
}

TEST_F(PortThread, PortThatCannotBeOpenedGivesTheOpenError) {
    ::setenv("KELVORA_PORTS", "/dev/kelvora-no-such-port", 1);
    ASSERT_TRUE(link->portThread.Start(link->portSettings));
    ASSERT_TRUE(WaitUntil([&] { return !link->portThread.Alive(); }, 3s));
    EXPECT_EQ(status, (std::vector<int>{1}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Ошибка открытия порта /dev/kelvora-no-such-port\r\nНет такого файла или устройства");
    EXPECT_FALSE(link->PortOpen());
}

}  // namespace
}  // namespace kelvora
