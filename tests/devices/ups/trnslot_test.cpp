// The UPS slot of the reply dispatcher: the order of the panel's methods
// after each transaction, the state steps between them, the progress window
// of a settings send, and what the UPS never does (adopt line settings,
// wait for an RS-485 acknowledgement).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mockprogress.h"
#include "devices/ups/trnprofile.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "devicebench.h"

namespace kelvora {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;
using test::AnswerException;
using test::AnswerRead;
using test::StartRead;
using test::TimeOut;

// Runs transactions on a register map without a wire and checks what the UPS slot then calls on
// its panel. A helper puts a request in flight, parses an answer or lets it time out, and then
// calls ReadDone or WriteDone; the slot decodes into the data and panel state and calls the view
// and the progress window. Both are strict mocks, so an unexpected call fails a test just as a
// missing one does. Expectations must therefore be set before the transaction that meets them, and
// are verified and cleared before the next group. The slot, its data and its panel state live for
// one test, so later reads in a test depend on the earlier ones.
class MockUpsView : public TUpsView {
public:
    MOCK_METHOD(void, ShowLinkState, (), (override));
    MOCK_METHOD(void, SetDeviceUnavailable, (), (override));
    MOCK_METHOD(void, ColorMeasurements, (), (override));
    MOCK_METHOD(void, ShowTable, (uint16_t, bool, const TDeviceRegisterMap&), (override));
    MOCK_METHOD(void, ShowProtectedMode, (), (override));
    MOCK_METHOD(void, ShowCommandConfirmation, (), (override));
    MOCK_METHOD(void, ShowCommandWriteError, (), (override));
    MOCK_METHOD(void, ShowWorkingPage, (), (override));
    MOCK_METHOD(void, ShowRelayStatus, (), (override));
    MOCK_METHOD(void, ShowJournalCount, (), (override));
    MOCK_METHOD(void, ShowJournalForward, (), (override));
    MOCK_METHOD(void, ShowJournalLast, (), (override));
    MOCK_METHOD(void, ShowJournalRecord, (), (override));
    MOCK_METHOD(void, ShowJournalProgress, (), (override));
    MOCK_METHOD(void, ShowServiceView, (), (override));
};

using test::MockProgress;

// Expects the named view methods in this order.
void ExpectInOrder(MockUpsView& v, const std::vector<std::string>& names) {
    // The keys are made from the method names by the preprocessor, so a key and the method it
    // expects cannot drift apart. The lambdas capture nothing and so convert to plain function
    // pointers.
    static const std::map<std::string, void (*)(MockUpsView&)> expect = {
#define KELVORA_EXPECT(m) {#m, [](MockUpsView& x) { EXPECT_CALL(x, m()); }}
#define KELVORA_TABLE(name, block, written) \
    {#name, [](MockUpsView& x) { EXPECT_CALL(x, ShowTable(block, written, ::testing::_)); }}
        KELVORA_EXPECT(ShowLinkState),        KELVORA_EXPECT(SetDeviceUnavailable),
        KELVORA_EXPECT(ColorMeasurements),
        // The table method, under the names of the table's blocks.
        KELVORA_TABLE(ShowTableInfo, kTrnSdi, false),       KELVORA_TABLE(ShowTableMeasure, kTrnSdm, false),
        KELVORA_TABLE(ShowTableConfig, kTrnSds, false),     KELVORA_TABLE(ShowTableConfigMin, kTrnSdsMin, false),
        KELVORA_TABLE(ShowTableConfigMax, kTrnSdsMax, false), KELVORA_TABLE(ShowTableParams, kTrnSdp, false),
        KELVORA_TABLE(ShowTableLink, kTrnSdsRs, false),     KELVORA_TABLE(ShowTableJournal, kTrnSdla, false),
        KELVORA_TABLE(ShowTableConfigWritten, kTrnSds, true),
        KELVORA_EXPECT(ShowProtectedMode),    KELVORA_EXPECT(ShowCommandConfirmation),
        KELVORA_EXPECT(ShowCommandWriteError), KELVORA_EXPECT(ShowWorkingPage),
        KELVORA_EXPECT(ShowRelayStatus),      KELVORA_EXPECT(ShowJournalCount),
        KELVORA_EXPECT(ShowJournalForward),   KELVORA_EXPECT(ShowJournalLast),
        KELVORA_EXPECT(ShowJournalRecord),    KELVORA_EXPECT(ShowJournalProgress),
#undef KELVORA_EXPECT
#undef KELVORA_TABLE
    };
    // The sequence covers only expectations made while this object lives. Two calls of this
    // function are not ordered against each other, so tests either clear the mock between reads or
    // pass one longer list for several reads.
    InSequence seq;
    for (const std::string& n : names) {
        const auto it = expect.find(n);
        // A misspelt name ends this function only; the calling test goes on with the expectations
        // set so far.
        ASSERT_NE(it, expect.end()) << n;
        it->second(v);
    }
}

// Fixture that owns everything the slot works on. The map, data and services are declared before
// the slot because its constructor takes them, and members are built in order of declaration and
// destroyed in reverse.
class TrnSlot : public ::testing::Test {
protected:
    TrnSlot() : slot(map, data, services) {
        UnitCreate(kTrnProfile, map, 32);
        // Ties the panel state to the data, so the state steps of the slot can be read from the
        // fixture's state member.
        TrnBindData(data, &state);
        slot.SetView(&view);
        // The services are filled after the slot was built with them; the progress tests rely on
        // the slot seeing these later values.
        services.progress = &progress;
        services.adoptRs485 = [this](const TRs485Adoption&) { ++adopted; };
        // Arming and stopping the wait raise the same counter, so armed == 0 shows that neither
        // was called.
        services.armWaitReply = [this](uint16_t) { ++armed; };
        services.stopWaitReply = [this]() { ++armed; };
    }

    TDeviceRegisterMap& M() { return *map; }

    // A read of the block answered with the words.
    void Read(uint16_t block, uint16_t first, const std::vector<uint16_t>& words) {
        // The number of words sets the register count of the request, so request and answer agree
        // in length.
        StartRead(M(), block, first, uint16_t(words.size()));
        ASSERT_TRUE(AnswerRead(M(), words));
        // The flag says that a frame came, not that the device agreed: a refused read is also
        // passed with true, and the slot has to tell the two apart from the map.
        slot.ReadDone(M(), true);
    }
    void ReadTimedOut(uint16_t block, uint16_t first, uint16_t count) {
        StartRead(M(), block, first, count);
        // No reply is parsed here. The exchange leaves the in-flight state and one missing reply
        // is counted, so the image keeps what it held before.
        TimeOut(M());
        slot.ReadDone(M(), false);
    }
    // An acknowledgement of a write of the block (exception 0 for none).
    void WriteAcknowledged(uint16_t block, uint16_t first, uint16_t count, uint8_t exception) {
        // The write is put in flight by hand and no request frame is built. A test that needs the
        // write marks to look transmitted clears them itself.
        M().transactionKind = kTransWrite;
        M().currentBlock = block;
        M().exchange.commandCode = kCmdWriteRegisters;
        M().exchange.firstRegister = first;
        M().exchange.registerCount = count;
        M().exchange.flags |= kExchInFlight;
        if (exception) {
            // The function code comes back with its top bit set, so 0x10 is answered as 0x90
            // followed by the exception code.
            ASSERT_TRUE(AnswerException(M(), 0x10, exception));
        } else {
            // A Modbus write acknowledgement repeats the first register and the count and carries
            // no values: 0x3808 and 8 give 38 08 00 08. The high byte of the count is fixed at 0,
            // so the helper serves counts up to 255.
            std::vector<uint8_t> reply = {M().address, 0x10, uint8_t(first >> 8), uint8_t(first & 0xFF), 0,
                                          uint8_t(count)};
            ASSERT_TRUE(ParseReply(M(), test::Buffer(test::WithCrc(reply))));
            CountNoReply(0, M());
        }
        // True for an exception too, since the device did reply.
        slot.WriteDone(M(), true);
    }

    TRegisterMapRef map;
    TTrnData data;
    TUpsPanelState state;
    TDispatchServices services;
    // Strict, so tests need not list the methods that must stay silent.
    StrictMock<MockUpsView> view;
    StrictMock<MockProgress> progress;
    TTrnSlot slot;
    int adopted = 0;
    int armed = 0;
};

// Blocks whose read shows only their column of the register table.
struct TPlainReadCase {
    const char* name;
    uint16_t block;
    // First register of the request, which may lie inside the block; the test works out the
    // offset.
    uint16_t first;
    uint16_t count;
    // A key of the table in ExpectInOrder, not necessarily the name of a real view method.
    const char* method;
};
// Lets GoogleTest print the case by name instead of as raw bytes when it fails.
void PrintTo(const TPlainReadCase& c, std::ostream* os) { *os << c.name; }

class TrnSlotPlainRead : public TrnSlot, public ::testing::WithParamInterface<TPlainReadCase> {};

TEST_P(TrnSlotPlainRead, DecodesThenShowsLinkColoursAndTheTableColumn) {
    const TPlainReadCase& c = GetParam();
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", c.method});
    std::vector<uint16_t> words(c.count);
    // Consecutive, distinct words, so a value decoded one place off is noticed.
    for (uint16_t i = 0; i < c.count; ++i) words[i] = uint16_t(0x100 + i);
    Read(c.block, c.first, words);
    // Offset of the request in the image: for the settings case 0x3808 - 0x3800 = 8, so image word
    // 9 must hold 0x101.
    const uint16_t at = uint16_t(c.first - M().blocks[c.block].firstRegister);
    EXPECT_EQ(TrnReadImage(data, c.block)[at + 1], 0x101);   // decoded before the panel was called
}

// The requests differ in place: the second of the settings, the first of the minima, the last of
// the maxima (0x3A90 is word 144 of 152), and the three registers of the RS-485 block, which is
// shorter than eight.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TrnSlotPlainRead,
    ::testing::Values(TPlainReadCase{"settings", kTrnSds, 0x3808, 8, "ShowTableConfig"},
                      TPlainReadCase{"minima", kTrnSdsMin, 0x3900, 8, "ShowTableConfigMin"},
                      TPlainReadCase{"maxima", kTrnSdsMax, 0x3A90, 8, "ShowTableConfigMax"},
                      TPlainReadCase{"parameters", kTrnSdp, 0x3B00, 8, "ShowTableParams"},
                      TPlainReadCase{"rs485", kTrnSdsRs, 0x2000, 3, "ShowTableLink"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three reads on the same slot. The panel is told of the mode when the protected bit differs from
// the read before, so each expected list depends on the status word of the previous step.
TEST_F(TrnSlot, IdentityReadFollowsTheProtectedMode) {
    // Thirteen words are the whole identity block, read in one request.
    std::vector<uint16_t> words(13, 0);
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableInfo", "ShowProtectedMode"});
    words[kSdiStatus] = kUpsStatusOn | kUpsStatusProtected;
    Read(kTrnSdi, 0x0000, words);
    ::testing::Mock::VerifyAndClearExpectations(&view);

    // Other status bits change: the mode is not shown again.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableInfo"});
    words[kSdiStatus] = kUpsStatusSleep | kUpsStatusProtected;
    Read(kTrnSdi, 0x0000, words);
    ::testing::Mock::VerifyAndClearExpectations(&view);

    // Losing the protected bit is a change like gaining it, so the mode is shown again.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableInfo", "ShowProtectedMode"});
    words[kSdiStatus] = kUpsStatusSleep;
    Read(kTrnSdi, 0x0000, words);
    EXPECT_FALSE(ProtectedModeOn(data));
}

TEST_F(TrnSlot, MeasurementReadConfirmsANewCommandOnceAndFollowsTheRelay) {
    // First request of block 1: command answer 8 executed, relay on.
    const std::vector<uint16_t> first = {1, 0, 0, 0, kUpsCmdNewChargeCycle, 1, 0, 0};
    // Word 4 of this request is the command answer and word 5 its outcome. The confirmation comes
    // after the table and before the working page.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableMeasure", "ShowCommandConfirmation",
                         "ShowWorkingPage"});
    Read(kTrnSdm, 0x0A00, first);
    ::testing::Mock::VerifyAndClearExpectations(&view);
    // The command register is reset to 0 in the next write of block 0.
    const TRegisterBlock& cmd = M().blocks[kTrnSdi];
    // One bit per register, lowest bit first: 0x1C in the second byte has bits 2, 3 and 4 set,
    // which are registers 8 + 2 to 8 + 4, the command and its parameter at 10 to 12.
    EXPECT_EQ(cmd.toWrite, (std::vector<uint8_t>{0x00, 0x1C}));
    EXPECT_TRUE(cmd.flags & kBlockWritePending);
    EXPECT_EQ(cmd.valuesToWrite[10], 0);
    EXPECT_EQ(cmd.valuesToWrite[11], 0);
    EXPECT_EQ(cmd.valuesToWrite[12], 0);

    // This request starts at word 8 and does not bring the command answer, so nothing is confirmed
    // again. The relay step follows because its word differs from the 0 tracked until now.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableMeasure", "ShowWorkingPage",
                         "ShowRelayStatus"});
    Read(kTrnSdm, 0x0A08, {1, 0, 0, 1, 0, 0, 0, 0});   // relay word 11 goes to 1
    ::testing::Mock::VerifyAndClearExpectations(&view);

    // The same answer again, the relay unchanged, then a time-out.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableMeasure", "ShowWorkingPage",
                         "ShowLinkState", "ColorMeasurements", "ShowTableMeasure", "ShowWorkingPage"});
    Read(kTrnSdm, 0x0A00, first);
    // Even a time-out refreshes link, colours, table and working page; only steps that need new
    // words are left out.
    ReadTimedOut(kTrnSdm, 0x0A08, 8);
}

// Both failures must leave the old image unused: no confirmation is shown and no reset is queued,
// though the answer word holds a command code.
TEST_F(TrnSlot, TimedOutOrRefusedMeasurementReadConfirmsNothing) {
    // An answer left in the image from before is not taken as new.
    data.sdmRead[kSdmCommandAnswer] = kUpsCmdSwitchOff;
    // The list holds the same four calls twice, for the time-out and then for the exception reply.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableMeasure", "ShowWorkingPage",
                         "ShowLinkState", "ColorMeasurements", "ShowTableMeasure", "ShowWorkingPage"});
    ReadTimedOut(kTrnSdm, 0x0A00, 8);
    StartRead(M(), kTrnSdm, 0x0A00, 8);
    ASSERT_TRUE(AnswerException(M(), 0x03, 2));
    slot.ReadDone(M(), true);
    // A reset would have marked the command block for writing.
    EXPECT_EQ(M().blocks[kTrnSdi].flags & kBlockWritePending, 0);
}

TEST_F(TrnSlot, JournalReadShowsHeaderAndRecordsByTheirWindow) {
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableJournal", "ShowJournalCount",
                         "ShowJournalForward", "ShowJournalLast"});
    // Header words: 5 records, the oldest at 253 and the last at 1. The ring has 256 places, so
    // the window runs 253, 254, 255, 0, 1.
    Read(kTrnSdla, 0xC000, {5, 253, 1, 0});
    ::testing::Mock::VerifyAndClearExpectations(&view);
    EXPECT_EQ(state.journalCountShown, 5);
    // Zero-based position of the last record: (1 - 253) modulo 256 is 4.
    EXPECT_EQ(state.journalWindowEnd, 4);

    // Record 253 is the oldest (position 0); record 4 lies outside the ring.
    ExpectInOrder(view, {"ShowLinkState", "ColorMeasurements", "ShowTableJournal", "ShowJournalRecord",
                         "ShowJournalProgress", "ShowLinkState", "ColorMeasurements", "ShowTableJournal",
                         "ShowJournalProgress", "ShowLinkState", "ColorMeasurements", "ShowTableJournal"});
    // Four header registers come first and each record takes four more, hence 0xC004 + 4 * k.
    Read(kTrnSdla, uint16_t(0xC004 + 4 * 253), {2, 1, 0, 0});
    EXPECT_EQ(state.journalRecordRelative, 0);
    // Its position is (4 - 253) modulo 256 = 7, beyond the window end 4. The row is skipped but
    // the overall progress still moves.
    Read(kTrnSdla, uint16_t(0xC004 + 4 * 4), {0, 0, 0, 0});
    EXPECT_EQ(state.journalRecordCurrent, 4);
    // A request that timed out brings nothing: no row, no progress.
    ReadTimedOut(kTrnSdla, uint16_t(0xC004 + 4 * 254), 4);
    EXPECT_EQ(state.journalRecordCurrent, 4);
    // Of the three requests only record 253 fell into the window and arrived.
    EXPECT_EQ(state.journalRecordsShown, 1);
}

// Nineteen acknowledgements, one for each eight of the 152 settings registers, take the window
// from opening to Finish.
TEST_F(TrnSlot, SettingsAcknowledgementsDriveTheProgressWindowToItsEnd) {
    TRegisterBlock& b = M().blocks[kTrnSds];
    MarkBlockForWrite(b);
    {
        InSequence seq;
        EXPECT_CALL(view, ShowTable(kTrnSds, true, ::testing::_));
        // The first acknowledgement finds no window running, which is what makes the slot prepare
        // and start one before it reports the result.
        EXPECT_CALL(progress, Running()).WillOnce(Return(false));
        EXPECT_CALL(progress, Prepare(0, 19, QString("Сохранение настроек"), 0));
        EXPECT_CALL(progress, UpdateView());
        EXPECT_CALL(progress, Start());
        EXPECT_CALL(progress, SetResult(1, false, QString()));
        EXPECT_CALL(progress, UpdateView());
        // Later acknowledgements find the window running and only raise the count; a second
        // Prepare or Start would fail the strict mock.
        for (int k = 2; k <= 19; ++k) {
            EXPECT_CALL(view, ShowTable(kTrnSds, true, ::testing::_));
            EXPECT_CALL(progress, Running()).WillOnce(Return(true));
            EXPECT_CALL(progress, SetResult(k, false, QString()));
            EXPECT_CALL(progress, UpdateView());
        }
        // Last in the sequence, so finishing before the nineteenth result would fail.
        EXPECT_CALL(progress, Finish());
    }
    // The requests run from 0x3800 to 0x3890 in steps of eight registers.
    for (uint16_t k = 0; k < 19; ++k) WriteAcknowledged(kTrnSds, uint16_t(0x3800 + 8 * k), 8, 0);
    EXPECT_EQ(M().writeAwaiting, 0);
    EXPECT_EQ(adopted, 0);
    EXPECT_EQ(armed, 0);
}

// A refused request is reported as an error with the count left at 0, because it wrote nothing
// that could be counted.
TEST_F(TrnSlot, SettingsExceptionShowsDataErrorAndKeepsTheWindowOpen) {
    MarkBlockForWrite(M().blocks[kTrnSds]);
    {
        InSequence seq;
        EXPECT_CALL(view, ShowTable(kTrnSds, true, ::testing::_));
        // The window is taken as already open, so no opening calls are expected here.
        EXPECT_CALL(progress, Running()).WillOnce(Return(true));
        EXPECT_CALL(progress, SetResult(0, true, QString("Ошибка данных")));
        EXPECT_CALL(progress, UpdateView());
    }
    EXPECT_CALL(progress, Finish()).Times(0);
    WriteAcknowledged(kTrnSds, 0x3800, 8, 3);
}

TEST_F(TrnSlot, CommandAndRs485AcknowledgementsShowOnlyARefusedCommand) {
    // Registers 10 to 12 of a command acknowledged: nothing to show.
    WriteAcknowledged(kTrnSdi, 0x000A, 3, 0);
    // Neither outcome of an RS-485 write reaches the view: this one is accepted, the next is
    // refused with code 2.
    WriteAcknowledged(kTrnSdsRs, 0x2000, 3, 0);
    WriteAcknowledged(kTrnSdsRs, 0x2000, 3, 2);
    ::testing::Mock::VerifyAndClearExpectations(&view);
    EXPECT_CALL(view, ShowCommandWriteError());
    WriteAcknowledged(kTrnSdi, 0x000A, 3, 4);
    // A command write that timed out is no refusal.
    M().currentBlock = kTrnSdi;
    // The single expected error call was used up by the refusal before, so another one here would
    // fail the test.
    slot.WriteDone(M(), false);
    EXPECT_EQ(M().writeAwaiting, 0);
    EXPECT_EQ(adopted, 0);
    EXPECT_EQ(armed, 0);
}

TEST_F(TrnSlot, AfterTransmitFillsTheEchoAndArmsNoWait) {
    M().transactionKind = kTransWrite;
    M().currentBlock = kTrnSdsRs;
    // Three registers, the whole RS-485 block; the echo is compared in full.
    M().blocks[kTrnSdsRs].valuesToWrite = {5, 1, 0x0200};
    slot.AfterTransmit(M());
    EXPECT_EQ(data.sdsRsWritten, (std::array<uint16_t, 3>{5, 1, 0x0200}));
    M().currentBlock = kTrnSds;
    // The last of the 152 settings words, so a copy that stops short is noticed.
    M().blocks[kTrnSds].valuesToWrite[151] = 42;
    slot.AfterTransmit(M());
    EXPECT_EQ(data.sdsWritten[151], 42);
    // Stays 0 even after the RS-485 block went out: no acknowledgement is waited for.
    EXPECT_EQ(M().writeAwaiting, 0);
    EXPECT_EQ(armed, 0);
}

TEST_F(TrnSlot, PortOpenedMakesTheUpsUnavailableAndRestartsRelayTracking) {
    // Values of an earlier run, set so that the zeros below prove a reset and not just the initial
    // state.
    state.linkChanged = 1;
    state.relayStatusLast = 1;
    state.relayChangedBits = 1;
    EXPECT_CALL(view, SetDeviceUnavailable());
    slot.PortOpened();
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(state.linkChanged, 0);
    EXPECT_EQ(state.relayStatusLast, 0);
    EXPECT_EQ(state.relayChangedBits, 0);
    slot.PortClosed();
    ::testing::Mock::VerifyAndClearExpectations(&view);

    // Time-outs alone do not bring the link up; the first frame does.
    EXPECT_CALL(view, ShowLinkState()).Times(3);
    EXPECT_CALL(view, ColorMeasurements()).Times(3);
    EXPECT_CALL(view, ShowTable(kTrnSdsRs, false, ::testing::_)).Times(3);
    ReadTimedOut(kTrnSdsRs, 0x2000, 3);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(state.linkChanged, 0);
    ReadTimedOut(kTrnSdsRs, 0x2000, 3);
    Read(kTrnSdsRs, 0x2000, {32, 4, 0});
    EXPECT_EQ(data.flags & kDataUnavailable, 0);
    // Set by the reply, together with the cleared unavailable flag, and not by the two time-outs
    // before it.
    EXPECT_EQ(state.linkChanged, 1);
}

// No view, panel state or progress window is set, so the slot has to check for each of them. Reads
// must still be decoded into the images.
TEST(TrnSlotAlone, RunsWithoutPanelAndPanelState) {
    TRegisterMapRef map;
    UnitCreate(kTrnProfile, map, 32);
    TTrnData data;
    TrnBindData(data, nullptr);
    TDispatchServices services;
    TTrnSlot slot(map, data, services);
    for (uint16_t b = 0; b < kTrnBlockCount; ++b) {
        const TRegisterBlock& blk = map->blocks[b];
        // One request's worth of registers, or the whole block where that is shorter.
        StartRead(*map, b, blk.firstRegister, std::min<uint16_t>(blk.perRead, blk.count));
        ASSERT_TRUE(AnswerRead(*map, std::vector<uint16_t>(std::min<uint16_t>(blk.perRead, blk.count), 9)));
        slot.ReadDone(*map, true);
        EXPECT_EQ(TrnReadImage(data, b)[0], 9) << b;
    }
    MarkBlockForWrite(map->blocks[kTrnSds]);
    map->currentBlock = kTrnSds;
    // A settings acknowledgement with no progress window to drive must pass without a call through
    // a null pointer.
    slot.WriteDone(*map, true);
    slot.PortOpened();
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// The reset after a confirmed command never overwrites a command the user
// gave meanwhile: one still marked to write, or one in the frame in flight.
TEST_F(TrnSlot, ConfirmationLeavesANewerCommandInPlace) {
    // Cleared by hand instead of by a first reply, before a command is queued.
    data.flags &= uint8_t(~kDataUnavailable);
    // A command is outstanding in two places, first in the marks to write and then in the marks
    // being sent. The reset must respect both.
    for (const bool inFlight : {false, true}) {
        SCOPED_TRACE(inFlight ? "in flight" : "marked");
        // The user switches the device on before the echo of the last command came.
        ASSERT_TRUE(TrnQueueCommand(M(), data, kUpsCmdSwitchOn, 0));
        TRegisterBlock& cmd = M().blocks[kTrnSdi];
        if (inFlight) {
            // Moves the marks as a transmission does: the registers are now in the frame under way
            // and no longer waiting.
            cmd.sending = cmd.toWrite;
            std::fill(cmd.toWrite.begin(), cmd.toWrite.end(), uint8_t(0));
        }
        EXPECT_CALL(view, ShowLinkState()).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ColorMeasurements()).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ShowTable(::testing::_, ::testing::_, ::testing::_)).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ShowWorkingPage()).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ShowCommandConfirmation());
        // The rounds use different answers because a repeated code would count as already
        // confirmed and the confirmation would not come.
        const uint16_t answer = inFlight ? kUpsCmdSaveSettings : kUpsCmdNewChargeCycle;
        Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, answer, 1, 0, 0});
        ::testing::Mock::VerifyAndClearExpectations(&view);
        // Still the user's command, not the reset.
        EXPECT_EQ(cmd.valuesToWrite[kSdiCommand], kUpsCmdSwitchOn);
        // The edit image must agree with the values to write, or a later send could bring the
        // reset back in.
        EXPECT_EQ(data.sdiEdit[kSdiCommand], kUpsCmdSwitchOn);
        // Clears both sets of marks so that the next round, and the check after the loop, start
        // with nothing outstanding.
        std::fill(cmd.sending.begin(), cmd.sending.end(), uint8_t(0));
        std::fill(cmd.toWrite.begin(), cmd.toWrite.end(), uint8_t(0));
    }
    // Nothing outstanding: the next new answer is reset.
    EXPECT_CALL(view, ShowLinkState()).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ColorMeasurements()).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ShowTable(::testing::_, ::testing::_, ::testing::_)).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ShowWorkingPage()).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ShowCommandConfirmation());
    // Differs from the save-settings answer of the last round, so it counts as new.
    Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, kUpsCmdSwitchOn, 1, 0, 0});
    EXPECT_EQ(M().blocks[kTrnSdi].valuesToWrite[kSdiCommand], kUpsCmdNone);
    EXPECT_EQ(M().blocks[kTrnSdi].toWrite, (std::vector<uint8_t>{0x00, 0x1C}));
}

// "Новый цикл" pressed twice: the device echoes code 8 for both. Once it took
// the second command, its echo is confirmed and reset like the first.
TEST_F(TrnSlot, TheSameCommandAgainIsConfirmedAndResetAgain) {
    data.flags &= uint8_t(~kDataUnavailable);
    EXPECT_CALL(view, ShowLinkState()).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ColorMeasurements()).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ShowTable(::testing::_, ::testing::_, ::testing::_)).Times(::testing::AnyNumber());
    EXPECT_CALL(view, ShowWorkingPage()).Times(::testing::AnyNumber());
    TRegisterBlock& cmd = M().blocks[kTrnSdi];
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        // Succeeds on the second press only because the marks were cleared at the end of the first
        // round.
        ASSERT_TRUE(TrnQueueCommand(M(), data, kUpsCmdNewChargeCycle, 0));
        // The frame of registers 10 to 14 goes out and is acknowledged.
        M().transactionKind = kTransWrite;
        M().currentBlock = kTrnSdi;
        // Fills the written echo from the values just sent, before the acknowledgement is handled.
        slot.AfterTransmit(M());
        std::fill(cmd.toWrite.begin(), cmd.toWrite.end(), uint8_t(0));
        // This acknowledgement of a real command makes the same code count as new again. Without
        // it the second echo of 8 would look like the old one.
        WriteAcknowledged(kTrnSdi, 0x000A, 5, 0);
        EXPECT_CALL(view, ShowCommandConfirmation());
        Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 8, 1, 0, 0});
        ::testing::Mock::VerifyAndClearExpectations(&view);
        EXPECT_EQ(cmd.valuesToWrite[kSdiCommand], 0);
        EXPECT_EQ(cmd.toWrite, (std::vector<uint8_t>{0x00, 0x1C}));
        // The echo read again before the reset went out is not shown again.
        EXPECT_CALL(view, ShowLinkState()).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ColorMeasurements()).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ShowTable(::testing::_, ::testing::_, ::testing::_)).Times(::testing::AnyNumber());
        EXPECT_CALL(view, ShowWorkingPage()).Times(::testing::AnyNumber());
        // No confirmation is expected any more, so one would fail the strict view.
        Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 8, 1, 0, 0});
        // Treats the reset as sent, which frees the command block for the next press.
        std::fill(cmd.toWrite.begin(), cmd.toWrite.end(), uint8_t(0));
    }
    // The acknowledged reset (code 0) does not re-arm the echo.
    M().transactionKind = kTransWrite;
    M().currentBlock = kTrnSdi;
    // The command register now carries 0 in the edit image and in the frame values, as after a
    // reset.
    data.sdiEdit[kSdiCommand] = 0;
    cmd.valuesToWrite[kSdiCommand] = 0;
    slot.AfterTransmit(M());
    WriteAcknowledged(kTrnSdi, 0x000A, 5, 0);
    // The loose expectations of the last round still hold, but none allows a confirmation of this
    // old 8.
    Read(kTrnSdm, 0x0A00, {1, 0, 0, 0, 8, 1, 0, 0});
}

}  // namespace
}  // namespace kelvora
