// Slot 2 of the dispatcher: the order in which the panel is called after
// reads, write acknowledgements, boot-loader steps and port events; the
// progress window and the take-over of new line settings; the device's
// answers to commands (the simulated device of the devsim profile).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsslot.h"
#include "devsim/profiles.h"
#include "devicebench.h"
#include "link/rtuframe.h"

namespace kelvora {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

// Drives the slot handler from both ends: most tests name a transaction with At() and call
// ReadDone, WriteDone, AfterTransmit or a port method directly, while others let a simulated
// device answer on the bus. Effects are observed in four places: calls on this mock panel, the
// progress record, the lists filled by the service callbacks, and the data and panel state of the
// bus fixture. A StrictMock of this class turns an unexpected panel call into a failure, so the
// expectations also prove what is not called. Each test has to point slot.view at its own mock
// before it enters the slot.
class MockKmuView : public TKmuView {
public:
    MOCK_METHOD(void, ShowTable, (uint16_t, bool, const TDeviceRegisterMap&), (override));
    MOCK_METHOD(void, ShowLinkState, (), (override));
    MOCK_METHOD(void, ShowPollingHeld, (), (override));
    MOCK_METHOD(void, SetDeviceUnavailable, (), (override));
    MOCK_METHOD(void, StopLogging, (), (override));
    MOCK_METHOD(void, ColorAmbientTemp, (), (override));
    MOCK_METHOD(void, ColorCellCount, (), (override));
    MOCK_METHOD(void, ColorDesignCapacity, (), (override));
    MOCK_METHOD(void, ColorCellVoltageStats, (), (override));
    MOCK_METHOD(void, ColorCellTempStats, (), (override));
    MOCK_METHOD(void, ColorPackValues, (), (override));
    MOCK_METHOD(void, ColorStateOfCharge, (), (override));
    // The one panel method here that answers the slot. Without an expectation gmock returns false
    // for it, which means no rebuild of the cell slots.
    MOCK_METHOD(bool, CellCountChanged, (), (override));
    MOCK_METHOD(void, RebuildCellSlots, (), (override));
    MOCK_METHOD(void, ShowAmbientTemp, (), (override));
    MOCK_METHOD(void, ShowCellCount, (), (override));
    MOCK_METHOD(void, ShowDesignCapacity, (), (override));
    MOCK_METHOD(void, ShowInputOutputState, (), (override));
    MOCK_METHOD(void, ShowCellVoltageStats, (), (override));
    MOCK_METHOD(void, ShowCellTempStats, (), (override));
    MOCK_METHOD(void, ShowPackValues, (), (override));
    MOCK_METHOD(void, ShowStateOfCharge, (), (override));
    MOCK_METHOD(void, ShowSafetyStatus, (), (override));
    MOCK_METHOD(void, ShowBatteryStatus, (), (override));
    MOCK_METHOD(void, ShowChargeStatus, (), (override));
    MOCK_METHOD(void, ShowCellVoltages, (), (override));
    MOCK_METHOD(void, ShowCellTemps, (), (override));
    MOCK_METHOD(void, ShowCellStatus, (), (override));
    MOCK_METHOD(void, AddChartPoints, (), (override));
    MOCK_METHOD(void, TrackProtectedMode, (), (override));
    MOCK_METHOD(void, ShowProtectedMode, (), (override));
    MOCK_METHOD(void, LogMeasurement, (), (override));
    MOCK_METHOD(void, RestartJournalList, (), (override));
    MOCK_METHOD(void, AppendJournalLine, (const QString&), (override));
    MOCK_METHOD(void, ShowCommandConfirmation, (uint8_t), (override));
    MOCK_METHOD(void, ShowServiceView, (), (override));
};

// The progress window as a record of what it was told.
struct TProgressLog : TProgressView {
    bool running = false;
    // -1 marks a window that was never prepared. AcknowledgementsOfReadBlocksOnlyClearTheirBit
    // relies on it to tell "not touched" from a progress of 0.
    int maximum = -1, position = -1, finished = 0;
    bool error = false;
    QString caption, text;
    bool Running() const override { return running; }
    // Starts a new record and lifts an earlier error, so results count again. The running flag
    // stays as it was, and the unnamed first argument is not recorded.
    void Prepare(int, int max, const QString& c, int pos) override {
        maximum = max;
        caption = c;
        position = pos;
        error = false;
        text.clear();
    }
    void UpdateView() override {}
    void Start() override { running = true; }
    // The first error sticks: later results are dropped until Prepare clears it. With frames 1
    // good, 2 refused, 3 good, and no Prepare in between, the text and position of frame 2 are
    // what a test finds at the end.
    void SetResult(int pos, bool e, const QString& t) override {
        if (error) return;
        position = pos;
        error = e;
        text = t;
    }
    // Counts each call, also after an error, but ends the run only when there was none. After an
    // error, running keeps its value.
    void Finish() override {
        ++finished;
        if (!error) running = false;
    }
};

// Common ground of the slot tests: the bus fixture, short names for its parts, and recorders for
// what the slot asks of its surroundings.
class BmsSlot : public ::testing::Test {
protected:
    // The callbacks only write down their arguments, so a test can check how often and for which
    // slot the handler asked for something. They capture this and a pointer to progress, both of
    // which live as long as the test does.
    void SetUp() override {
        services.progress = &progress;
        services.adoptRs485 = [this](const TRs485Adoption& a) { adopted.push_back(a); };
        services.armWaitReply = [this](uint16_t s) { armed.push_back(s); };
        services.stopWaitReply = [this] { ++stops; };
    }

    TDeviceRegisterMap& Map() { return bus.Map(); }

    // Describes the transaction the next slot call is about. The exception code is written each
    // time, so leaving the argument out resets a code from an earlier step to 0. Whether a reply
    // came at all is passed separately, as the second argument of ReadDone or WriteDone.
    void At(uint16_t block, uint8_t kind, uint8_t exception = 0) {
        Map().currentBlock = block;
        Map().transactionKind = kind;
        Map().exchange.exceptionCode = exception;
    }

    // The eight calls every read begins with, each expected exactly once. Their order is checked
    // only if the caller has an InSequence object alive at this point, because gmock adds an
    // expectation to the sequence in force when it is created.
    void ExpectReadPrefix(MockKmuView& v) {
        EXPECT_CALL(v, ShowLinkState());
        EXPECT_CALL(v, ColorAmbientTemp());
        EXPECT_CALL(v, ColorCellCount());
        EXPECT_CALL(v, ColorDesignCapacity());
        EXPECT_CALL(v, ColorCellVoltageStats());
        EXPECT_CALL(v, ColorCellTempStats());
        EXPECT_CALL(v, ColorPackValues());
        EXPECT_CALL(v, ColorStateOfCharge());
    }

    // The device of the devsim profile answers on the bus.
    std::shared_ptr<devsim::SimDevice> UseProfileDevice() {
        // The device is created with 238, the number the refused cases of BmsSlotLine expect to
        // find unchanged in Map().address. The fixture and the bus share ownership, and a test may
        // keep the returned pointer to look at the device's own state.
        profileDevice = devsim::MakeCellMonitorDevice(238);
        bus.device = profileDevice;
        return profileDevice;
    }

    // Runs the cycle until the write block has nothing left to send.
    void RunUntilWritten(uint16_t block) {
        // Steps the bus one unit at a time so that it stops right after the write finished. The
        // limit of 40 keeps a write that never completes from hanging the test. An ASSERT leaves
        // only this helper, so the caller goes on after a failure.
        for (int k = 0; k < 40 && (Map().blocks[block].flags & kBlockWritePending); ++k) ASSERT_TRUE(bus.Run(1));
        // Tells the two ways out of the loop apart: the flag was cleared, or the 40 steps were
        // used up.
        ASSERT_FALSE(Map().blocks[block].flags & kBlockWritePending);
    }

    // Has to be declared before the references below, since they are bound to its members while
    // the fixture is constructed, in order of declaration.
    test::TDeviceFixture<test::TBmsUnit> bus;
    std::shared_ptr<devsim::SimDevice> profileDevice;
    TBmsData& data = bus.data;
    TKmuPanelState& panel = bus.panel;
    TDispatchServices& services = bus.services;
    TBmsSlot& slot = *bus.slot;
    TProgressLog progress;
    // One entry for each take-over of line settings the slot asked for; empty means the old
    // settings stay in use.
    std::vector<TRs485Adoption> adopted;
    // The slot number of each request to wait for a reply, in the order the requests came.
    std::vector<uint16_t> armed;
    int stops = 0;
};

TEST_F(BmsSlot, MeasurementReadCallsThePanelInItsOrder) {
    // Marks all four recorded blocks as arrived. Without this the expectations for AddChartPoints
    // and LogMeasurement would fail, because recording is held back until the measurement and the
    // three cell blocks have all been read.
    test::ReadWhole(Map(), slot, {kBmsMeasure, kBmsCellVoltage, kBmsCellTemp, kBmsCellStatus});
    // Both answers of CellCountChanged are played through. With true the panel gets 26 calls: 8 of
    // the prefix, the table, the question, the rebuild and 15 more. With false the rebuild drops
    // out and 25 remain.
    for (const bool cellCountChanged : {true, false}) {
        SCOPED_TRACE(cellCountChanged);
        StrictMock<MockKmuView> v;
        slot.view = &v;
        {
            // Orders only the expectations created inside this block. The scope may close before
            // ReadDone is called, since gmock checks the order when the calls arrive.
            InSequence seq;
            ExpectReadPrefix(v);
            EXPECT_CALL(v, ShowTable(kBmsMeasure, false, _));
            EXPECT_CALL(v, CellCountChanged()).WillOnce(Return(cellCountChanged));
            if (cellCountChanged) EXPECT_CALL(v, RebuildCellSlots());
            EXPECT_CALL(v, ShowAmbientTemp());
            EXPECT_CALL(v, ShowCellCount());
            EXPECT_CALL(v, ShowDesignCapacity());
            EXPECT_CALL(v, ShowInputOutputState());
            EXPECT_CALL(v, ShowCellVoltageStats());
            EXPECT_CALL(v, ShowCellTempStats());
            EXPECT_CALL(v, ShowPackValues());
            EXPECT_CALL(v, ShowStateOfCharge());
            EXPECT_CALL(v, ShowSafetyStatus());
            EXPECT_CALL(v, ShowBatteryStatus());
            EXPECT_CALL(v, ShowChargeStatus());
            EXPECT_CALL(v, AddChartPoints());
            EXPECT_CALL(v, TrackProtectedMode());
            EXPECT_CALL(v, ShowProtectedMode());
            EXPECT_CALL(v, LogMeasurement());
        }
        At(kBmsMeasure, kTransRead);
        // Register 2 gets a value and its received bit, as a reply would leave them. The bit says
        // which registers of the block hold something new to decode.
        Map().blocks[kBmsMeasure].valuesRead[2] = 12;
        BitSet(Map().blocks[kBmsMeasure].received, 2);
        slot.ReadDone(Map(), true);
        EXPECT_EQ(data.measureRead[2], 12);   // decoded before the panel looks
    }
}

TEST_F(BmsSlot, ReadsOfTheOtherBlocksCallTheirTableAndPageMethods) {
    // Starts after the measurement block, whose longer sequence has its own test above, and runs
    // through the command block.
    for (uint16_t block = kBmsCellVoltage; block <= kBmsCommand; ++block) {
        SCOPED_TRACE(block);
        StrictMock<MockKmuView> v;
        slot.view = &v;
        // A fresh sequence for each pass, so the order within one block is checked without tying
        // it to the blocks before.
        InSequence seq;
        ExpectReadPrefix(v);
        switch (block) {
        case kBmsCellVoltage:
            EXPECT_CALL(v, ShowTable(kBmsCellVoltage, false, _));
            EXPECT_CALL(v, ShowCellVoltages());
            break;
        case kBmsCellTemp:
            EXPECT_CALL(v, ShowTable(kBmsCellTemp, false, _));
            EXPECT_CALL(v, ShowCellTemps());
            break;
        case kBmsCellStatus:
            EXPECT_CALL(v, ShowTable(kBmsCellStatus, false, _));
            EXPECT_CALL(v, ShowCellStatus());
            break;
        case kBmsMode: EXPECT_CALL(v, ShowTable(kBmsMode, false, _)); break;
        case kBmsConfig: EXPECT_CALL(v, ShowTable(kBmsConfig, false, _)); break;
        case kBmsProtect: EXPECT_CALL(v, ShowTable(kBmsProtect, false, _)); break;
        case kBmsLink: EXPECT_CALL(v, ShowTable(kBmsLink, false, _)); break;
        case kBmsJournal:
            // Record 0 of a read the panel started, refused by the device.
            panel.journalReading = true;
            // The record number comes from the register the request started at, and 0x7400 belongs
            // to record 0. Together with the read-once flag and journalReading this is the state
            // of a journal read under way.
            Map().blocks[kBmsJournal].flags |= kBlockReadOnce;
            Map().exchange.firstRegister = 0x7400;
            EXPECT_CALL(v, ShowTable(kBmsJournal, false, _));
            EXPECT_CALL(v, AppendJournalLine(QString::fromUtf8("Ошибка чтения записи из устройства")));
            break;
        default: break;   // the command block is never read: the prefix alone
        }
        // An answered read with exception code 2, so the device refused it. The prefix, the table
        // and the page methods are still expected; only the journal turns the refusal into an
        // error line.
        At(block, kTransRead, 2);
        slot.ReadDone(Map(), true);
    }
}

// Covers the pair "no reply, exception code 0". The slot must judge by its answered argument,
// since the code in the exchange describes some earlier reply.
TEST_F(BmsSlot, JournalRequestWithoutReplyGivesAReadErrorLine) {
    StrictMock<MockKmuView> v;
    slot.view = &v;
    InSequence seq;
    ExpectReadPrefix(v);
    EXPECT_CALL(v, ShowTable(kBmsJournal, false, _));
    // The exchange still holds 0 from an earlier reply: that would show an
    // unread record as a good one.
    EXPECT_CALL(v, AppendJournalLine(QString::fromUtf8("Ошибка чтения записи из устройства")));
    panel.journalReading = true;
    Map().blocks[kBmsJournal].flags |= kBlockReadOnce;
    Map().exchange.firstRegister = 0x7400;
    At(kBmsJournal, kTransRead, 0);
    slot.ReadDone(Map(), false);
    EXPECT_EQ(panel.journalLineCount, 1);
    // The failed record is used up: it takes a line in the list and the next request goes to
    // record 1, so one lost reply does not stop the journal at the same place.
    EXPECT_EQ(panel.journalNextRecord, 1);
}

// A write acknowledgement takes a shorter path than a read: one table call with the echo flag true
// and none of the prefix calls, which the strict mock would report.
TEST_F(BmsSlot, SettingsAcknowledgementShowsTheEchoThenTheProgress) {
    for (const uint16_t block : {kBmsMode, kBmsConfig, kBmsProtect}) {
        SCOPED_TRACE(block);
        StrictMock<MockKmuView> v;
        slot.view = &v;
        switch (block) {
        case kBmsMode: EXPECT_CALL(v, ShowTable(kBmsMode, true, _)); break;
        case kBmsConfig: EXPECT_CALL(v, ShowTable(kBmsConfig, true, _)); break;
        default: EXPECT_CALL(v, ShowTable(kBmsProtect, true, _)); break;
        }
        // Assigning over the object resets the record but keeps its address, so the pointer in
        // services stays valid.
        progress = TProgressLog{};
        TRegisterBlock& b = Map().blocks[block];
        MarkBlockForWrite(b);
        // Pretends that every requested register was acknowledged. The progress counts in bytes of
        // this bitmap, so position and maximum both come out as bitmapBytes and the window may
        // finish.
        b.acknowledged = b.requested;
        // All bits are set beforehand to show that only the block's own bit is cleared. For a
        // block number 3 the result would be 0xFFF7.
        Map().writeAwaiting = 0xFFFF;
        At(block, kTransWrite);
        slot.WriteDone(Map(), true);
        EXPECT_EQ(Map().writeAwaiting, uint16_t(0xFFFF & ~(1u << block)));
        EXPECT_EQ(progress.caption, "Сохранение настроек");
        EXPECT_EQ(progress.maximum, b.bitmapBytes);
        EXPECT_EQ(progress.position, b.bitmapBytes);
        EXPECT_EQ(progress.finished, 1);
        EXPECT_FALSE(progress.error);
    }
}

// The mock has no expectations at all, so any panel call fails the test. An acknowledgement for a
// block that is only read must not open the progress window either.
TEST_F(BmsSlot, AcknowledgementsOfReadBlocksOnlyClearTheirBit) {
    StrictMock<MockKmuView> v;
    slot.view = &v;
    for (const uint16_t block : {kBmsMeasure, kBmsCellStatus, kBmsJournal}) {
        Map().writeAwaiting = 0xFFFF;
        At(block, kTransWrite);
        slot.WriteDone(Map(), true);
        EXPECT_EQ(Map().writeAwaiting, uint16_t(0xFFFF & ~(1u << block)));
    }
    EXPECT_EQ(progress.finished, 0);
    EXPECT_EQ(progress.maximum, -1);
}

// The confirmation depends on answered alone; the exception code is merely passed on. A refusal
// with code 3 is therefore shown, while the same code left over before a time-out is not. The
// waiting bit is cleared in all four cases, or the slot would go on waiting for a command that is
// over.
TEST_F(BmsSlot, CommandIsConfirmedOnlyWhenTheDeviceAnswered) {
    struct TCase {
        const char* name;
        bool answered;
        uint8_t exception;
        bool shown;
    };
    const TCase cases[] = {
        {"done", true, 0, true},
        {"refused", true, 3, true},
        {"timed_out", false, 0, false},
        {"timed_out_after_an_exception", false, 3, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StrictMock<MockKmuView> v;
        slot.view = &v;
        if (c.shown) EXPECT_CALL(v, ShowCommandConfirmation(c.exception));
        Map().writeAwaiting = 1u << kBmsCommand;
        At(kBmsCommand, kTransWrite, c.exception);
        slot.WriteDone(Map(), c.answered);
        EXPECT_EQ(Map().writeAwaiting, 0);
    }
}

// Runs right after a frame went out, before any reply. Both blocks have their sent values copied
// into the record, but only the line settings arm the wait and set a waiting bit.
TEST_F(BmsSlot, AfterTransmitKeepsTheEchoAndWaitsForTheLineSettings) {
    Map().blocks[kBmsConfig].valuesToWrite[0] = 3340;
    Map().blocks[kBmsLink].valuesToWrite = {17, 2, 0x0100};
    At(kBmsConfig, kTransWrite);
    slot.AfterTransmit(Map());
    EXPECT_EQ(data.configWritten[0], 3340);
    EXPECT_TRUE(armed.empty());
    EXPECT_EQ(Map().writeAwaiting, 0);
    At(kBmsLink, kTransWrite);
    slot.AfterTransmit(Map());
    EXPECT_EQ(data.linkWritten, (std::array<uint16_t, 3>{17, 2, 0x0100}));
    EXPECT_EQ(armed, std::vector<uint16_t>{kSlotCellMonitor});
    // Compares the whole word, so it also shows that the settings block sent before left no bit
    // behind.
    EXPECT_EQ(Map().writeAwaiting, 1u << kBmsLink);
}

// New line settings sent to the simulated device, which refuses a value out
// of range with an exception: they are taken over only when the device took
// every register.
struct TLineCase {
    const char* name;
    // The three registers in the order they are sent: address, baud rate code, line format. In the
    // accepted case {17, 4, 0x0000} leads to address 17 and 115200 baud.
    std::array<uint16_t, 3> edit;
    bool adopted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TLineCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const TLineCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, since BmsSlot already derives from ::testing::Test.
// TestWithParam would bring in that base a second time.
class BmsSlotLine : public BmsSlot, public ::testing::WithParamInterface<TLineCase> {};

TEST_P(BmsSlotLine, TakenOverOnlyWhenTheDeviceTookEveryRegister) {
    const TLineCase& c = GetParam();
    auto dev = UseProfileDevice();
    ASSERT_TRUE(bus.Run(11));   // one pass: the device is heard
    data.linkEdit = c.edit;
    // encodeBlock selects what BmsEncodeWrite prepares from the edited values, so it is set before
    // the call. Marking the block comes last and raises the pending flag; without it
    // RunUntilWritten would return at once with nothing sent.
    Map().encodeBlock = kBmsLink;
    BmsEncodeWrite(Map(), data);
    MarkBlockForWrite(Map().blocks[kBmsLink]);
    RunUntilWritten(kBmsLink);
    // Three registers make three frames, and this holds for the refused cases too: a refusal does
    // not keep the remaining frames from being sent.
    EXPECT_EQ(armed.size(), 3u);   // every frame of the block waits for its acknowledgement
    EXPECT_EQ(Map().writeAwaiting & (1u << kBmsLink), 0);
    EXPECT_EQ(progress.caption, "Сохранение настроек");
    if (c.adopted) {
        ASSERT_EQ(adopted.size(), 1u);
        EXPECT_EQ(adopted[0].slot, kSlotCellMonitor);
        EXPECT_EQ(adopted[0].address, 17);
        EXPECT_EQ(adopted[0].baudRate, 115200);
        // Map and device must change address together, otherwise the next poll would go to an
        // address nobody answers.
        EXPECT_EQ(Map().address, 17);
        EXPECT_EQ(dev->Address(), 17);
        EXPECT_FALSE(progress.error);
        EXPECT_EQ(progress.finished, 1);
    } else {
        EXPECT_TRUE(adopted.empty());
        // Holds even in baud_refused_in_the_middle, where 17 is an address the device takes in the
        // accepted case. One refused register is enough to keep the old settings.
        EXPECT_EQ(Map().address, 238);
        EXPECT_TRUE(progress.error);
        EXPECT_EQ(progress.text, "Ошибка данных");
        EXPECT_GE(stops, 1);   // no "device does not answer" question for refused settings
    }
}

// The refused value stands first, in the middle and last in turn, so a good frame before or after
// it cannot hide the refusal. The generator turns each case name into part of the test name, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BmsSlotLine,
                         ::testing::Values(TLineCase{"accepted", {17, 4, 0x0000}, true},
                                           TLineCase{"baud_refused_in_the_middle", {17, 9, 0x0000}, false},
                                           TLineCase{"parity_refused_at_the_end", {17, 4, 0x0300}, false},
                                           TLineCase{"address_refused_first", {0, 4, 0x0000}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The steps build on each other and must keep their order: the cycle count is set while the mode
// entered one step earlier still holds. The mock is a NiceMock because the polling in between
// calls many panel methods that do not matter here.
TEST_F(BmsSlot, DeviceExecutesCommandsAndConfirmsThem) {
    UseProfileDevice();
    NiceMock<MockKmuView> v;
    slot.view = &v;
    struct TStep {
        const char* name;
        uint16_t code;
        uint32_t argument;
        // Code 0 says only that the device took the command. The wrong password gets 0 as well, so
        // whether the mode changed is read from the next measurement.
        uint8_t confirmation;
        bool protectedAfter;
    };
    const TStep steps[] = {
        {"erase_refused_outside_protected_mode", kKmuCmdEraseJournal, 0, 3, false},
        {"wrong_password_acknowledged_but_no_mode", kKmuCmdEnterProtected, 0x30303030, 0, false},
        {"right_password", kKmuCmdEnterProtected, 0x34333231, 0, true},
        {"cycle_count", kKmuCmdSetCycleCount, 250, 0, true},
        {"leave", kKmuCmdLeaveProtected, 0, 0, false},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.name);
        // Set before the command is queued, and cleared at the end of the step so that equal codes
        // of later steps are counted separately.
        EXPECT_CALL(v, ShowCommandConfirmation(s.confirmation));
        ASSERT_TRUE(QueueKmuCommand(Map(), data, s.code, s.argument));
        RunUntilWritten(kBmsCommand);
        ASSERT_TRUE(bus.Run(11));   // reads the measurement again
        EXPECT_EQ(BmsProtectedMode(data), s.protectedAfter);
        ::testing::Mock::VerifyAndClearExpectations(&v);
    }
    // The count set in the fourth step is still there after the protected mode was left.
    EXPECT_EQ(data.measureRead[35], 250);   // CycleCount
}

TEST_F(BmsSlot, BootLoaderStepDecodesShowsTheSlotHeldAndResumesAfterTheCloseStep) {
    StrictMock<MockKmuView> v;
    slot.view = &v;
    // Polling is suspended first, as it is while the loader works; the test then follows the
    // measurement block from suspended back to cyclic reading.
    BmsSuspendPolling(&Map());
    Map().bootLoader->currentStep = 1;
    Map().bootLoader->descriptorReply[0] = 0x0A0B;
    At(kBootLoaderBlock, kTransSpecial);
    int steps = 0;
    // The return value tells the slot whether the loader is closed. The first call gives false and
    // polling stays suspended; the second gives true and the blocks are read again.
    slot.bootLoaderStep = [&](TDeviceRegisterMap&, bool answered) {
        EXPECT_TRUE(answered);
        return ++steps == 2;   // the second step closes the boot loader
    };
    // The loader holds the slot: its answers never show the device as live.
    EXPECT_CALL(v, ShowPollingHeld()).Times(2);
    slot.BootLoaderStepDone(Map(), true);
    EXPECT_EQ(data.loaderDescriptorRead[0], 0x0A0B);
    EXPECT_EQ(Map().blocks[kBmsMeasure].kind, kBlockSuspended);
    slot.BootLoaderStepDone(Map(), true);
    EXPECT_EQ(Map().blocks[kBmsMeasure].kind, kBlockRead);
    EXPECT_EQ(Map().blocks[kBmsMeasure].flags, kBlockCyclic);
}

// A log line and a chart point carry the measurement and the cell blocks.
// After the device was declared unavailable (five time-outs) and answers
// again, a measurement reply alone records nothing: the cell blocks still
// hold what came before the outage. Recording goes on once all four
// blocks arrived again.
TEST_F(BmsSlot, AfterALostLinkNothingIsRecordedUntilEveryRecordedBlockCameAgain) {
    NiceMock<MockKmuView> v;
    int logged = 0;
    int charted = 0;
    // Counters instead of expectations, because the test asks for the running total at several
    // points: 0, 1, 1 and 2.
    ON_CALL(v, LogMeasurement()).WillByDefault([&] { ++logged; });
    ON_CALL(v, AddChartPoints()).WillByDefault([&] { ++charted; });
    slot.view = &v;
    // Plays one finished transaction in full. The time-out count and the arrivals are updated
    // before ReadDone, because the slot decides from them whether the device is available and
    // whether the recorded blocks are complete.
    const auto read = [&](uint16_t block, bool answered) {
        At(block, kTransRead);
        if (answered)
            for (uint16_t i = 0; i < Map().blocks[block].count; ++i) BitSet(Map().blocks[block].received, i);
        CountNoReply(answered ? 0 : 1, Map());
        KeepArrivals(Map(), answered);
        slot.ReadDone(Map(), answered);
    };
    for (uint16_t b : {kBmsMeasure, kBmsCellVoltage, kBmsCellTemp, kBmsCellStatus}) read(b, true);
    EXPECT_EQ(logged, 0) << "the cell blocks came after the measurement";
    read(kBmsMeasure, true);
    EXPECT_EQ(logged, 1);
    // Five time-outs in a row are needed for the unavailable flag; with four the link would still
    // count as held and the blocks from before would stay valid.
    for (int k = 0; k < 5; ++k) read(kBmsMeasure, false);
    EXPECT_TRUE(data.flags & kDataUnavailable);
    read(kBmsMeasure, true);
    read(kBmsCellVoltage, true);
    read(kBmsMeasure, true);
    EXPECT_EQ(logged, 1) << "temperatures and states are still from before the outage";
    read(kBmsCellTemp, true);
    read(kBmsCellStatus, true);
    read(kBmsMeasure, true);
    EXPECT_EQ(logged, 2);
    EXPECT_EQ(charted, logged);
}

TEST_F(BmsSlot, PortEventsAndADeviceNotYetHeard) {
    StrictMock<MockKmuView> v;
    slot.view = &v;
    EXPECT_CALL(v, SetDeviceUnavailable());
    // Preset to 1 so that the check below proves that opening the port clears an old link message.
    panel.linkChanged = 1;
    slot.PortOpened();
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(panel.linkChanged, 0);
    ::testing::Mock::VerifyAndClearExpectations(&v);

    // From here the slot runs without a panel. The data flags and the panel state must be kept up
    // all the same.
    slot.view = nullptr;
    At(kBmsMeasure, kTransRead);
    // Time-outs before the fifth leave the no-link bit clear; they are still
    // no sign of the device.
    for (int k = 0; k < 4; ++k) {
        slot.ReadDone(Map(), false);
        EXPECT_TRUE(data.flags & kDataUnavailable) << k;
        EXPECT_EQ(panel.linkChanged, 0) << k;
    }
    At(kBmsLink, kTransWrite);
    // Sending a frame is no proof of a device. Only an answered transaction may clear the flag.
    slot.AfterTransmit(Map());
    EXPECT_TRUE(data.flags & kDataUnavailable);
    At(kBmsMeasure, kTransRead);
    slot.ReadDone(Map(), true);
    EXPECT_FALSE(data.flags & kDataUnavailable);
    // Reported for this one event; the next call sets it back to 0, even if that call is a
    // time-out.
    EXPECT_EQ(panel.linkChanged, 1);
    slot.ReadDone(Map(), false);   // once heard, a single time-out changes nothing
    EXPECT_FALSE(data.flags & kDataUnavailable);
    EXPECT_EQ(panel.linkChanged, 0);

    slot.view = &v;
    EXPECT_CALL(v, StopLogging());
    slot.PortClosed();
}

}  // namespace
}  // namespace kelvora
