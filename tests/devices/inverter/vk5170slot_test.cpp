// The inverter's slot handler: the order in which the unit and the views are
// called after reads, write acknowledgements, boot-loader steps, frames sent
// and port openings; the progress window; the adoption of new RS-485 settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mockprogress.h"
#include "devices/inverter/dcacboxview.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "devsim/profiles.h"
#include "devicebench.h"

namespace kelvora {
namespace {

using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;
using TInverterBench = test::TDeviceFixture<test::TVk5170Unit>;

// The fixture wraps this in StrictMock, so a panel call that no test expected is a failure. Tests
// interested in a single call swap in a NiceMock, which lets unexpected kinds of calls pass.
class MockPanel : public TDcacBoxView {
public:
    MOCK_METHOD(void, SetDeviceUnavailable, (), (override));
    MOCK_METHOD(void, StopLogging, (), (override));
    MOCK_METHOD(void, ShowLinkState, (), (override));
    MOCK_METHOD(void, ColorSafetyStatus, (), (override));
    MOCK_METHOD(void, ColorStateTexts, (), (override));
    MOCK_METHOD(void, ColorMeasurements, (), (override));
    MOCK_METHOD(void, ColorInnerSafetyStatus, (), (override));
    MOCK_METHOD(void, ColorInnerSyncFlags, (), (override));
    MOCK_METHOD(void, ColorDoutStatus, (), (override));
    MOCK_METHOD(void, ColorInnerDinStatus, (), (override));
    MOCK_METHOD(void, ColorInnerChargeManageAlert, (), (override));
    MOCK_METHOD(void, ColorInnerChargeManageStatus, (), (override));
    MOCK_METHOD(void, ColorInnerWorkingFlags, (), (override));
    // The one panel method here with arguments: block index, whether the written echo is meant,
    // and the map. The PANEL macro handles only calls without arguments, so Expectations registers
    // this one separately.
    MOCK_METHOD(void, ShowTable, (uint16_t, bool, const TDeviceRegisterMap&), (override));
    MOCK_METHOD(void, ShowOnOffCaption, (), (override));
    MOCK_METHOD(void, ShowMeasurements, (), (override));
    MOCK_METHOD(void, AddChartPoints, (), (override));
    MOCK_METHOD(void, ShowSafetyStatus, (), (override));
    MOCK_METHOD(void, ShowStateTexts, (), (override));
    MOCK_METHOD(void, ShowRelayStatus, (), (override));
    MOCK_METHOD(void, ShowInnerPage, (), (override));
    MOCK_METHOD(void, ShowCommandDataError, (), (override));
};

// A separate mock because the slot holds its two views in separate pointers; tests clear either
// one without touching the other.
class MockSummary : public TDcacBoxSummaryView {
public:
    MOCK_METHOD(void, SetDcacBoxUnavailable, (), (override));
    MOCK_METHOD(void, ShowDcacBoxLinkState, (), (override));
    MOCK_METHOD(void, ColorDcacBoxStateText, (), (override));
    MOCK_METHOD(void, ColorDcacBoxMeasurements, (), (override));
    MOCK_METHOD(void, ShowDcacBoxOnOffCaption, (), (override));
    MOCK_METHOD(void, ShowDcacBoxStateText, (), (override));
    MOCK_METHOD(void, ShowDcacBoxMeasurements, (), (override));
};

using test::MockProgress;

// The progress window as a log of what it was told.
struct TProgressLog : TProgressView {
    // Holds only Prepare, SetResult and Finish, in call order. UpdateView and Start leave no
    // entry, so expected lists must not name them.
    std::vector<std::string> calls;
    bool running = false;
    bool Running() const override { return running; }
    // Raising running here is what lets a later acknowledgement see an open window and carry on
    // with it, so a send of three registers logs one "prepare" and three results.
    void Prepare(int, int maximum, const QString& caption, int) override {
        running = true;
        calls.push_back("prepare " + std::to_string(maximum) + " " + caption.toStdString());
    }
    void UpdateView() override {}
    void Start() override {}
    // With an empty text the entry still ends in a space, as in "result 0 ok ", and expected
    // strings must keep it.
    void SetResult(int position, bool error, const QString& text) override {
        calls.push_back("result " + std::to_string(position) + (error ? " error " : " ok ") + text.toStdString());
    }
    void Finish() override {
        running = false;
        calls.push_back("finish");
    }
};

// Expects the named view calls in this order; "ShowTable<block>[Written]"
// is the table method for that block.
class Expectations {
public:
    // Builds a table from method name to a closure that sets one expectation. Nothing is expected
    // until InOrder runs a closure, and the closures refer to the mocks, which must outlive this
    // object.
    Expectations(StrictMock<MockPanel>& p, StrictMock<MockSummary>& s) {
// #m turns the method name into the table key, so the key and the mocked method cannot drift
// apart; a misspelt method does not compile.
#define PANEL(m) table_[#m] = [&p] { EXPECT_CALL(p, m()); };
#define SUMMARY(m) table_[#m] = [&s] { EXPECT_CALL(s, m()); };
        PANEL(SetDeviceUnavailable) PANEL(StopLogging) PANEL(ShowLinkState)
        PANEL(ColorSafetyStatus) PANEL(ColorStateTexts) PANEL(ColorMeasurements) PANEL(ColorInnerSafetyStatus)
        PANEL(ColorInnerSyncFlags) PANEL(ColorDoutStatus) PANEL(ColorInnerDinStatus)
        PANEL(ColorInnerChargeManageAlert) PANEL(ColorInnerChargeManageStatus) PANEL(ColorInnerWorkingFlags)
        PANEL(ShowOnOffCaption) PANEL(ShowMeasurements)
        PANEL(AddChartPoints) PANEL(ShowSafetyStatus) PANEL(ShowStateTexts) PANEL(ShowRelayStatus)
        PANEL(ShowInnerPage)
        SUMMARY(SetDcacBoxUnavailable) SUMMARY(ShowDcacBoxLinkState) SUMMARY(ColorDcacBoxStateText)
        SUMMARY(ColorDcacBoxMeasurements) SUMMARY(ShowDcacBoxOnOffCaption) SUMMARY(ShowDcacBoxStateText)
        SUMMARY(ShowDcacBoxMeasurements)
#undef PANEL
#undef SUMMARY
        // The table method, under the names of the table's blocks.
        const char* const blocks[kVk5170BlockCount] = {"Info", "Measure", "Config", "ConfigMin",
                                                       "ConfigMax", "Link", "Inner", "Hidden"};
        // Two entries a block: block 0 gives "ShowTableInfo" for the read and
        // "ShowTableInfoWritten" for the echo. The loop variables are captured by value because
        // the closures run after the loop has ended.
        for (uint16_t b = 0; b < kVk5170BlockCount; ++b)
            for (bool written : {false, true})
                table_[std::string("ShowTable") + blocks[b] + (written ? "Written" : "")] = [&p, b, written] {
                    EXPECT_CALL(p, ShowTable(b, written, ::testing::_));
                };
    }
    // Sets one expectation per name but imposes no order by itself. The order comes from an
    // InSequence object alive in the caller; without one the calls may arrive in any order.
    void InOrder(const std::vector<std::string>& names) {
        for (const auto& n : names) {
            // A misspelt name must stop here: operator[] would otherwise insert an empty
            // std::function, and calling that throws std::bad_function_call.
            ASSERT_TRUE(table_.count(n)) << n;
            table_[n]();
        }
    }

private:
    std::map<std::string, std::function<void()>> table_;
};

// A slot handler on a bare register map without polling or a device: tests set the current block
// and transaction kind by hand, call the handler directly and watch the mocks and the bound state.
class Vk5170SlotTest : public ::testing::Test {
protected:
    Vk5170SlotTest() {
        UnitCreate(kVk5170Profile, map, 3);
        Vk5170BindData(data, &panelState);
        // The measurement block (one request) has arrived whole in this run.
        SetBlockArrived(*map, kVk5170Measure);
        // Filled in after the slot was built, and the tests still see calls on it, so the slot
        // works on this very object. Tests can therefore change services at any time.
        services.progress = &progress;
        slot.panel = &panel;
        slot.summary = &summary;
    }

    TRegisterMapRef map;
    TVk5170Data data;
    TDcacBoxPanelState panelState;
    StrictMock<MockProgress> progress;
    TDispatchServices services;
    StrictMock<MockPanel> panel;
    StrictMock<MockSummary> summary;
    // Declared last because its initialiser uses map, data and services, and members are
    // constructed in declaration order.
    TVk5170Slot slot{map, data, services};
};

// The 14 calls expected at the start of a read with both views attached: link state and colours, 3
// on the summary and then 11 on the panel. The block's own values follow only after these.
const std::vector<std::string> kReadPrefix = {
    "ShowDcacBoxLinkState", "ColorDcacBoxStateText", "ColorDcacBoxMeasurements",
    "ShowLinkState", "ColorSafetyStatus", "ColorStateTexts", "ColorMeasurements",
    "ColorInnerSafetyStatus", "ColorInnerSyncFlags", "ColorDoutStatus", "ColorInnerDinStatus",
    "ColorInnerChargeManageAlert", "ColorInnerChargeManageStatus", "ColorInnerWorkingFlags",
};

struct TReadCase {
    const char* name;
    uint16_t block;
    std::vector<std::string> calls;   // after the common prefix
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures; without
// it the parameter would be shown as raw bytes.
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.name; }

class Vk5170SlotRead : public Vk5170SlotTest, public ::testing::WithParamInterface<TReadCase> {};

// Both InOrder calls share one InSequence, so they form a single sequence. Block 0 makes 14 + 3 =
// 17 calls, and the summary's caption comes after the panel's colours: the views alternate by
// phase, not one view entirely before the other.
TEST_P(Vk5170SlotRead, DecodeThenSummaryThenPanelInOrder) {
    Expectations expect(panel, summary);
    {
        InSequence seq;
        expect.InOrder(kReadPrefix);
        expect.InOrder(GetParam().calls);
    }
    map->currentBlock = GetParam().block;
    map->transactionKind = kTransRead;
    slot.ReadDone(*map, true);
}

// The measurement case expects no ShowRelayStatus: the port was not opened in this test and the
// relay word stays 0. The names become test name suffixes, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Vk5170SlotRead,
    ::testing::Values(
        TReadCase{"info", 0, {"ShowDcacBoxOnOffCaption", "ShowTableInfo", "ShowOnOffCaption"}},
        TReadCase{"measure_relays_unchanged", 1,
                  {"ShowDcacBoxStateText", "ShowDcacBoxMeasurements", "ShowTableMeasure", "ShowMeasurements",
                   "AddChartPoints", "ShowSafetyStatus", "ShowStateTexts"}},
        TReadCase{"config", 2, {"ShowTableConfig"}},
        TReadCase{"config_min", 3, {"ShowTableConfigMin"}},
        TReadCase{"config_max", 4, {"ShowTableConfigMax"}},
        TReadCase{"link", 5, {"ShowTableLink"}},
        TReadCase{"inner", 6, {"ShowTableInner", "ShowInnerPage"}},
        TReadCase{"hidden", 7, {"ShowTableHidden"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vk5170SlotTest, ChangedRelaysAreDrawnAfterTheStateTexts) {
    Expectations expect(panel, summary);
    {
        InSequence seq;
        expect.InOrder(kReadPrefix);
        expect.InOrder({"ShowDcacBoxStateText", "ShowDcacBoxMeasurements", "ShowTableMeasure", "ShowMeasurements",
                        "AddChartPoints", "ShowSafetyStatus", "ShowStateTexts", "ShowRelayStatus"});
    }
    TRegisterBlock& b = map->blocks[kVk5170Measure];
    // Differs from the 0 the slot starts with, which adds exactly one call, ShowRelayStatus, at
    // the end of the measurement sequence.
    b.valuesRead[kVk5170RelayStatus] = 0x40;
    BitSet(b.received, kVk5170RelayStatus);
    map->currentBlock = kVk5170Measure;
    slot.ReadDone(*map, true);
}

// The slot keeps the relay word: the bits that changed with each
// measurement reply, and a fresh start when the port opens.
TEST_F(Vk5170SlotTest, TheSlotTracksTheRelayWord) {
    // Both views are detached because the strict mocks would reject the calls of these replies;
    // only the bound state is checked.
    slot.panel = nullptr;
    slot.summary = nullptr;
    auto reply = [&](uint16_t relay) {
        TRegisterBlock& b = map->blocks[kVk5170Measure];
        b.valuesRead[kVk5170RelayStatus] = relay;
        BitSet(b.received, kVk5170RelayStatus);
        map->currentBlock = kVk5170Measure;
        map->transactionKind = kTransRead;
        slot.ReadDone(*map, true);
    };
    struct TStep {
        uint16_t relay, last, changed;
    };
    // The changed bits are the old word XOR the new one: 0x0041 to 0x0003 clears bit 6 and sets
    // bit 1, giving 0x0042, while bit 0 stays set and is not reported. A repeated word gives 0.
    for (const TStep& step : {TStep{0x0000, 0x0000, 0x0000}, TStep{0x0041, 0x0041, 0x0041},
                              TStep{0x0041, 0x0041, 0x0000}, TStep{0x0003, 0x0003, 0x0042}}) {
        reply(step.relay);
        EXPECT_EQ(panelState.relayLast, step.last) << step.relay;
        EXPECT_EQ(panelState.relayChanged, step.changed) << step.relay;
    }
    slot.PortOpened();
    EXPECT_EQ(panelState.relayLast, 0);
    EXPECT_EQ(panelState.relayChanged, 0);
    // The same word as before the opening. Had relayLast survived PortOpened, the result would be
    // 0 instead of 0x0003.
    reply(0x0003);
    EXPECT_EQ(panelState.relayChanged, 0x0003) << "compared with 0 after the port opened";
}

TEST_F(Vk5170SlotTest, TheViewsSeeTheDecodedRecord) {
    TRegisterBlock& b = map->blocks[kVk5170Measure];
    b.valuesRead[kVk5170OperatingState] = 2;
    BitSet(b.received, kVk5170OperatingState);
    // Starts from an unavailable record, so the checks below prove that the read itself made it
    // available and raised linkChanged before the first view call.
    Vk5170SetUnavailable(data);
    map->currentBlock = kVk5170Measure;
    ::testing::NiceMock<MockSummary> nice;
    slot.summary = &nice;
    slot.panel = nullptr;
    // The checks sit inside the mock's action so that they run at the moment the view is called.
    // Checked after ReadDone, they would also pass if the decoding came later than the drawing.
    EXPECT_CALL(nice, ShowDcacBoxLinkState()).WillOnce([&] {
        EXPECT_EQ(data.measure[kVk5170OperatingState], 2);
        EXPECT_FALSE(Vk5170Unavailable(data));
        EXPECT_EQ(panelState.linkChanged, 1);
    });
    slot.ReadDone(*map, true);
}

// The pictures still show the previous opening of the port: the first
// measurement reply after the port opened draws them whatever the word is,
// later replies only on a change.
TEST_F(Vk5170SlotTest, TheFirstMeasurementAfterThePortOpenedDrawsTheRelays) {
    ::testing::NiceMock<MockPanel> nice;
    slot.panel = &nice;
    slot.summary = nullptr;
    auto reply = [&](uint16_t relay, bool answered) {
        TRegisterBlock& b = map->blocks[kVk5170Measure];
        b.valuesRead[kVk5170RelayStatus] = relay;
        BitSet(b.received, kVk5170RelayStatus);
        map->currentBlock = kVk5170Measure;
        map->transactionKind = kTransRead;
        slot.ReadDone(*map, answered);
    };
    slot.PortOpened();
    // PortOpened raises kExchNoLink. ReadDone is called directly here, so the test lowers the flag
    // and resets the no-reply count itself.
    map->exchange.flags &= uint8_t(~kExchNoLink);
    map->noReplyCount = 0;
    struct TStep {
        const char* name;
        uint16_t relay;
        bool answered;
        int draws;
    };
    // The time-out must not use up the pending first draw: the next reply carries word 0, equal to
    // the reset relayLast, and still has to draw. From then on only a changed word does.
    const TStep steps[] = {
        {"time-out after opening", 0x0000, false, 0},
        {"first reply, word 0", 0x0000, true, 1},
        {"same word again", 0x0000, true, 0},
        {"a bit changes", 0x0001, true, 1},
    };
    for (const TStep& step : steps) {
        // Times(0) makes a call a failure even on a NiceMock. The expectations are verified and
        // cleared after every step, so a draw cannot be credited to a neighbouring step.
        EXPECT_CALL(nice, ShowRelayStatus()).Times(step.draws);
        reply(step.relay, step.answered);
        ::testing::Mock::VerifyAndClearExpectations(&nice);
    }
}

// A command write shows in the "Мастер" column only when the device took it:
// a time-out shows nothing, a refusal shows "Ошибка данных" instead.
TEST_F(Vk5170SlotTest, ACommandIsShownOnlyWhenTheDeviceTookIt) {
    ::testing::NiceMock<MockPanel> nice;
    slot.panel = &nice;
    slot.summary = nullptr;
    struct TCase {
        const char* name;
        bool answered;
        uint8_t exception;
        int table, error;
    };
    // Time-out and refusal are told apart by two inputs: no answer at all, or an answer with a
    // nonzero exception code.
    const TCase cases[] = {
        {"acknowledged", true, 0, 1, 0},
        {"timed out", false, 0, 0, 0},
        {"refused", true, 3, 0, 1},
    };
    for (const TCase& c : cases) {
        // Once ShowTable has an expectation, a call with another block or with written false no
        // longer counts as uninteresting and fails, NiceMock or not.
        EXPECT_CALL(nice, ShowTable(kVk5170Info, true, ::testing::_)).Times(c.table);
        EXPECT_CALL(nice, ShowCommandDataError()).Times(c.error);
        map->currentBlock = kVk5170Info;
        map->transactionKind = kTransWrite;
        map->exchange.exceptionCode = c.exception;
        slot.WriteDone(*map, c.answered);
        ::testing::Mock::VerifyAndClearExpectations(&nice);
    }
}

// Runs the handlers for blocks 0 to 7 and the port events with null views and null progress; a
// null pointer used without a check would crash here. The test sets no callbacks either, so the
// RS-485 and boot-loader paths run without them.
TEST_F(Vk5170SlotTest, WithoutViewsOnlyTheUnitRuns) {
    slot.panel = nullptr;
    slot.summary = nullptr;
    services.progress = nullptr;
    for (uint16_t block = 0; block < 8; ++block) {
        map->currentBlock = block;
        slot.ReadDone(*map, true);
        slot.WriteDone(*map, false);
        slot.AfterTransmit(*map);
    }
    map->currentBlock = kBootLoaderBlock;
    slot.BootLoaderStepDone(*map, false);
    slot.PortOpened();
    slot.PortClosed();
    // PortOpened marked the record unavailable, and PortClosed must leave it so.
    EXPECT_TRUE(Vk5170Unavailable(data));
}

// Blocks whose acknowledgement shows nothing or only the written echo.
struct TPlainAckCase {
    const char* name;
    uint16_t block;
    // Empty means that no view may be called at all; the strict mocks enforce it, for the progress
    // window too.
    std::vector<std::string> calls;
};
void PrintTo(const TPlainAckCase& c, std::ostream* os) { *os << c.name; }

class Vk5170SlotPlainAck : public Vk5170SlotTest, public ::testing::WithParamInterface<TPlainAckCase> {};

TEST_P(Vk5170SlotPlainAck, ClearsItsAwaitingBitAndShowsTheEcho) {
    Expectations expect(panel, summary);
    expect.InOrder(GetParam().calls);
    // Starts with all 16 bits set so that the comparison below shows both that the block's own bit
    // was cleared and that no other was. For block 3 the result is 0xFFF7.
    map->writeAwaiting = 0xFFFF;
    map->currentBlock = GetParam().block;
    map->transactionKind = kTransWrite;
    slot.WriteDone(*map, true);
    EXPECT_EQ(map->writeAwaiting, uint16_t(~(1u << GetParam().block)));
}

// Blocks 2 and 7 are left out because their acknowledgements drive the progress window, and block
// 5 because it leads to the adoption of new RS-485 settings.
INSTANTIATE_TEST_SUITE_P(Blocks, Vk5170SlotPlainAck,
                         ::testing::Values(TPlainAckCase{"info", 0, {"ShowTableInfoWritten"}},
                                           TPlainAckCase{"measure", 1, {}},
                                           TPlainAckCase{"config_min", 3, {}},
                                           TPlainAckCase{"config_max", 4, {}},
                                           TPlainAckCase{"inner", 6, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Settings and hidden settings: the progress step with CheckWrite's count.
struct TSettingsAckCase {
    const char* name;
    uint16_t block;
    int acknowledged;   // registers acknowledged from the first
    int16_t exception;
    // Counted in bytes of the acknowledge bitmap, 8 registers to a byte, and only complete bytes
    // count: 17 registers give 2, 31 give 3 and 32 give 4.
    int position;
    bool error, finish;
};
void PrintTo(const TSettingsAckCase& c, std::ostream* os) { *os << c.name; }

class Vk5170SlotSettingsAck : public Vk5170SlotTest, public ::testing::WithParamInterface<TSettingsAckCase> {};

// The echo is shown first, then the window is opened, then the step is reported. With an exception
// the position is 0 even though 64 registers are acknowledged, and the window is not finished.
TEST_P(Vk5170SlotSettingsAck, ProgressFollowsTheCheck) {
    const TSettingsAckCase& c = GetParam();
    TRegisterBlock& b = map->blocks[c.block];
    MarkBlockForWrite(b);
    for (int i = 0; i < c.acknowledged; ++i) BitSet(b.acknowledged, unsigned(i));
    b.writeException = c.exception;
    {
        InSequence seq;
        EXPECT_CALL(panel, ShowTable(c.block, true, ::testing::_));
        // Reporting no running window makes the handler prepare and start one, as on the first
        // acknowledgement of a send.
        EXPECT_CALL(progress, Running()).WillOnce(Return(false));
        EXPECT_CALL(progress, Prepare(0, b.bitmapBytes, QString("Сохранение настроек"), 0));
        EXPECT_CALL(progress, UpdateView());
        EXPECT_CALL(progress, Start());
        EXPECT_CALL(progress, SetResult(c.position, c.error, c.error ? QString("Ошибка данных") : QString()));
        EXPECT_CALL(progress, UpdateView());
        // In the other cases Finish has no expectation, so the strict mock fails the test if the
        // window is closed early.
        if (c.finish) EXPECT_CALL(progress, Finish());
    }
    map->currentBlock = c.block;
    map->transactionKind = kTransWrite;
    slot.WriteDone(*map, true);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Vk5170SlotSettingsAck,
                         ::testing::Values(TSettingsAckCase{"config_complete", 2, 64, 0, 8, false, true},
                                           TSettingsAckCase{"config_partial", 2, 17, 0, 2, false, false},
                                           TSettingsAckCase{"config_exception", 2, 64, 3, 0, true, false},
                                           TSettingsAckCase{"hidden_complete", 7, 32, 0, 4, false, true},
                                           TSettingsAckCase{"hidden_last_missing", 7, 31, 0, 3, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vk5170SlotTest, PortOpenedMarksTheRecordBeforeTheViews) {
    // Preset to 1 so that the 0 seen inside the summary's call proves PortOpened reset it before
    // calling the views.
    panelState.linkChanged = 1;
    {
        InSequence seq;
        EXPECT_CALL(summary, SetDcacBoxUnavailable()).WillOnce([&] {
            EXPECT_TRUE(map->exchange.flags & kExchNoLink);
            EXPECT_TRUE(Vk5170Unavailable(data));
            EXPECT_EQ(panelState.linkChanged, 0);
        });
        EXPECT_CALL(panel, SetDeviceUnavailable());
    }
    panelState.relayLast = 0x41;
    panelState.relayChanged = 0x01;
    slot.PortOpened();
    EXPECT_EQ(panelState.relayLast, 0) << "relay tracking starts afresh";
    EXPECT_EQ(panelState.relayChanged, 0);
    // Expected only now, after PortOpened has returned, so logging stopped on opening would have
    // failed. On closing, StopLogging is the only view call allowed.
    EXPECT_CALL(panel, StopLogging());
    slot.PortClosed();
}

TEST_F(Vk5170SlotTest, BootLoaderStepDecodesShowsTheLinkThenRunsTheStepHandling) {
    map->bootLoader->currentStep = 1;
    map->bootLoader->descriptorReply[0] = 0x0102;
    map->currentBlock = kBootLoaderBlock;
    map->transactionKind = kTransSpecial;
    std::vector<std::string> order;
    // The hook is a plain function, which InSequence cannot order against the mocks. The two view
    // calls and the hook therefore add their names to one vector, compared at the end.
    slot.bootLoaderStep = [&](TDeviceRegisterMap& m, TVk5170Data& d, bool answered) {
        EXPECT_EQ(&m, map.get());
        // The descriptor is already decoded when the hook runs, although this step was unanswered.
        EXPECT_EQ(d.bootDescriptor[0], 0x0102);
        EXPECT_FALSE(answered);
        order.push_back("step");
    };
    {
        InSequence seq;
        EXPECT_CALL(summary, ShowDcacBoxLinkState()).WillOnce([&] { order.push_back("summary"); });
        EXPECT_CALL(panel, ShowLinkState()).WillOnce([&] { order.push_back("panel"); });
    }
    slot.BootLoaderStepDone(*map, false);
    EXPECT_EQ(order, (std::vector<std::string>{"summary", "panel", "step"}));
}

TEST_F(Vk5170SlotTest, AfterTransmitKeepsTheEchoAndArmsTheWaitOnlyForRs485) {
    std::vector<uint16_t> armed;
    services.armWaitReply = [&](uint16_t s) { armed.push_back(s); };
    map->blocks[kVk5170Config].valuesToWrite[23] = 2500;
    map->currentBlock = kVk5170Config;
    slot.AfterTransmit(*map);
    EXPECT_EQ(data.configWritten[23], 2500);
    // An ordinary settings block keeps its echo but sets no awaiting bit and arms no wait.
    EXPECT_EQ(map->writeAwaiting, 0);
    EXPECT_TRUE(armed.empty());
    map->blocks[kVk5170Link].valuesToWrite = {9, 2, 0};
    map->currentBlock = kVk5170Link;
    slot.AfterTransmit(*map);
    EXPECT_EQ(data.linkWritten[0], 9);
    // The RS-485 block has index 5, so its awaiting bit is 0x20.
    EXPECT_EQ(map->writeAwaiting, 1u << kVk5170Link);
    EXPECT_EQ(armed, (std::vector<uint16_t>{kSlotInverter}));
}

// RS-485 sends on the wireless bench.
class Vk5170Rs485 : public ::testing::Test {
protected:
    Vk5170Rs485() {
        bench.services.progress = &progress;
        bench.services.adoptRs485 = [this](const TRs485Adoption& a) { adopted.push_back(a); };
        bench.services.armWaitReply = [this](uint16_t s) { armed.push_back(s); };
        bench.services.stopWaitReply = [this] { ++stopped; };
        bench.data.flags = 0;
    }

    // Word 0 is the new address and word 1 selects the baud rate; the tests see 0 become 9600 and
    // 1 become 19200. The edit must be in place before the encoding, and the block is then marked
    // so that the poll sends it.
    void Send(std::array<uint16_t, 3> values) {
        bench.data.linkEdit = values;
        bench.Map().encodeBlock = kVk5170Link;
        bench.Map().encodeSource = 0;
        Vk5170EncodeWrite(bench.Map(), bench.data);
        MarkBlockForWrite(bench.Map().blocks[kVk5170Link]);
        PollStart(bench.poll);
    }

    TInverterBench bench;
    // A recording log instead of a strict mock, because polling runs many steps and the whole
    // history is compared afterwards.
    TProgressLog progress;
    std::vector<TRs485Adoption> adopted;
    std::vector<uint16_t> armed;
    int stopped = 0;
};

TEST_F(Vk5170Rs485, TheThirdAcknowledgementAdoptsOnceAndPollingGoesOnAtTheNewAddress) {
    bench.device = devsim::MakeInverterDevice(3);
    Send({5, 1, 0x0001});
    // Eight requests of the read pass come first, then the three register writes, which is why the
    // last three frames sent are the writes.
    bench.Run(8 + 3);
    // All three registers go to the old address, one a request.
    const std::vector<std::string> writes(bench.sent.end() - 3, bench.sent.end());
    // Function 0x10 writes one register a frame: start 0x2000, count 1, 2 data bytes, value 5. The
    // second and third frames still carry address 3 although the first one already set address 5.
    EXPECT_EQ(writes, (std::vector<std::string>{
                          test::Frame({0x03, 0x10, 0x20, 0x00, 0x00, 0x01, 0x02, 0x00, 0x05}),
                          test::Frame({0x03, 0x10, 0x20, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01}),
                          test::Frame({0x03, 0x10, 0x20, 0x02, 0x00, 0x01, 0x02, 0x00, 0x01})}));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].slot, kSlotInverter);
    EXPECT_EQ(adopted[0].address, 5);
    EXPECT_EQ(adopted[0].baudRate, 19200);
    EXPECT_EQ(adopted[0].parity, 0);
    EXPECT_EQ(adopted[0].stopBits, 1);
    EXPECT_EQ(bench.Map().address, 5);
    EXPECT_EQ(bench.device->Address(), 5);
    // One wait is armed for each of the three writes, but it is stopped only once, when the last
    // register is acknowledged.
    EXPECT_EQ(armed, (std::vector<uint16_t>(3, kSlotInverter)));
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(bench.Map().writeAwaiting, 0);
    const std::string prepare = "prepare 1 Сохранение настроек RS-485";
    // Three registers share one bitmap byte, so the maximum is 1 and the position stays 0 until
    // the third acknowledgement completes that byte.
    EXPECT_EQ(progress.calls,
              (std::vector<std::string>{prepare, "result 0 ok ", "result 0 ok ", "result 1 ok ", "finish"}));
    // The next requests go to the new address, and the device answers them.
    const size_t before = bench.sent.size();
    ASSERT_EQ(bench.Run(4), 4);
    // The frames are logged as hex text, so the first two characters are the address.
    for (size_t k = before; k < bench.sent.size(); ++k) EXPECT_EQ(bench.sent[k].substr(0, 2), "05") << k;
    EXPECT_EQ(bench.Map().exchange.exceptionCode, 0);
    EXPECT_EQ(adopted.size(), 1u);
}

TEST_F(Vk5170Rs485, ATimedOutWriteIsNeitherAdoptedNorLostButSentAgain) {
    bench.device = devsim::MakeInverterDevice(3);
    Send({9, 0, 0x0000});
    bench.Run(8);
    ASSERT_TRUE(bench.Step(false));   // the write of 0x2000 gets no reply
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(bench.Map().address, 3);
    // A write without a reply does not even open the progress window; only an acknowledgement
    // does.
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(stopped, 0) << "the 8000 ms wait goes on";
    // The same register goes out again (after the reads of a new pass), then
    // the other two; then the one adoption.
    for (int k = 0; k < 40 && adopted.empty(); ++k) bench.Step();
    std::vector<std::string> writes;
    for (const std::string& f : bench.sent)
        if (f.substr(0, 8) == "03 10 20") writes.push_back(f);
    // Register 0x2000 with value 9 appears twice, unanswered and then repeated. The other two
    // registers go out once, only after it was acknowledged.
    EXPECT_EQ(writes, (std::vector<std::string>{test::Frame({0x03, 0x10, 0x20, 0x00, 0x00, 0x01, 0x02, 0x00, 0x09}),
                                                test::Frame({0x03, 0x10, 0x20, 0x00, 0x00, 0x01, 0x02, 0x00, 0x09}),
                                                test::Frame({0x03, 0x10, 0x20, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00}),
                                                test::Frame({0x03, 0x10, 0x20, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00})}));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].address, 9);
    EXPECT_EQ(adopted[0].baudRate, 9600);
    EXPECT_EQ(bench.Map().address, 9);
}

TEST_F(Vk5170Rs485, RefusedRegisterStopsTheSendAndTheAdoptionUntilANewSend) {
    bench.device = std::make_shared<devsim::SimDevice>(3);
    bench.device->AddBlocks(kVk5170Blocks, kVk5170BlockCount);
    // The hook captures this by reference, so clearing it later makes the same device accept the
    // write.
    bool refuse = true;
    // Returning a frame replaces the device's reply; nullopt leaves the answer to the simulated
    // device. The length is checked before the bytes up to f[3] are read.
    bench.device->SetFunctionHook([&](devsim::SimDevice&, const devsim::Frame& f) -> std::optional<devsim::Frame> {
        // The device refuses a write of its address register.
        if (refuse && f.size() > 3 && f[1] == 0x10 && f[2] == 0x20 && f[3] == 0x00)
            return devsim::ExceptionReply(f[0], 0x10, 0x03);
        return std::nullopt;
    });
    Send({7, 4, 0x0000});
    // Leaves room for three writes, so finding only one shows that the send stopped and did not
    // merely run out of steps.
    bench.Run(8 + 3);
    size_t linkWrites = 0;
    for (const std::string& f : bench.sent) linkWrites += f.substr(0, 8) == "03 10 20";
    EXPECT_EQ(linkWrites, 1u) << "nothing after the refused register";
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(bench.Map().address, 3);
    EXPECT_EQ(stopped, 1);   // nothing waits for an answer any more
    // The pending mark has to go along with the refusal, otherwise the next pass would send the
    // refused register again.
    EXPECT_FALSE(bench.Map().blocks[kVk5170Link].flags & kBlockWritePending);
    const std::string prepare = "prepare 1 Сохранение настроек RS-485";
    EXPECT_EQ(progress.calls, (std::vector<std::string>{prepare, "result 0 error Ошибка данных"}));
    // A new send that the device takes is adopted.
    refuse = false;
    // The refused send brought no Finish, so the log still counts as running. Lowering it by hand
    // lets the next send prepare the window afresh.
    progress.running = false;
    progress.calls.clear();
    // The address equals the present one; a completed send is adopted even when the address does
    // not change.
    Send({3, 4, 0x0000});
    bench.Run(8 + 3);
    EXPECT_EQ(adopted.size(), 1u);
    EXPECT_EQ(progress.calls.back(), "finish");
}

}  // namespace
}  // namespace kelvora
