// Slot 0 of the reply dispatch: the order in which the charger's replies
// reach the panel and the main window, the write acknowledgements with the
// progress window and the adoption of new RS-485 settings, and what the slot
// does when the port opens and closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mockprogress.h"
#include "devicebench.h"
#include "devices/charger/ferrantprofile.h"
#include "devices/charger/ferrantslot.h"
#include "link/rtuframe.h"

namespace kelvora {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;
using TFerrantBench = test::TDeviceBench<test::TFerrantUnit>;

// Tests wrap this mock in StrictMock, so a call with no expectation fails the test. That makes the
// expectation list complete as well as ordered: a view method the slot should leave alone needs no
// Times(0) of its own.
class MockPanel : public TChrgNetView {
public:
    MOCK_METHOD(void, ShowLinkState, (), (override));
    MOCK_METHOD(void, ColorMeasurements, (), (override));
    MOCK_METHOD(void, ColorChargeLevels, (), (override));
    MOCK_METHOD(void, ColorCurrentStage, (), (override));
    MOCK_METHOD(void, ShowTable, (uint16_t, bool, const TDeviceRegisterMap&), (override));
    MOCK_METHOD(void, ShowCommandConfirmation, (), (override));
    MOCK_METHOD(void, ShowCalibrationState, (), (override));
    MOCK_METHOD(void, ShowCalibration, (), (override));
    MOCK_METHOD(void, ShowErrorSummary, (), (override));
    MOCK_METHOD(void, ShowMeasurements, (), (override));
    MOCK_METHOD(void, AddChartPoints, (), (override));
    MOCK_METHOD(void, ShowChargeLevels, (), (override));
    MOCK_METHOD(void, ShowCapabilities, (), (override));
    MOCK_METHOD(void, ShowCurrentStage, (), (override));
    MOCK_METHOD(void, ShowInputOutputState, (), (override));
    MOCK_METHOD(void, UpdateStateLights, (), (override));
    MOCK_METHOD(void, ShowDeviceStatus, (), (override));
    MOCK_METHOD(void, AppendErrorStartLine, (uint16_t), (override));
    MOCK_METHOD(void, AppendErrorCloseLine, (uint16_t), (override));
    MOCK_METHOD(void, AppendErrorBigLine, (uint16_t), (override));
    MOCK_METHOD(void, AppendErrorSmallLine, (uint16_t), (override));
    MOCK_METHOD(void, ShowCalibrationWritten, (), (override));
    MOCK_METHOD(void, ShowCommandDataError, (), (override));
    MOCK_METHOD(void, SetDeviceUnavailable, (), (override));
    MOCK_METHOD(void, StopLogging, (), (override));
};

// The summary is a mock apart from the panel because the slot takes two view pointers. One
// InSequence scope still orders calls across both mocks, so the interleaving between main window
// and panel can be checked.
class MockSummary : public TChrgNetSummaryView {
public:
    MOCK_METHOD(void, ShowChrgNetLinkState, (), (override));
    MOCK_METHOD(void, ColorChrgNetMeasurements, (), (override));
    MOCK_METHOD(void, ShowChrgNetMeasurements, (), (override));
    MOCK_METHOD(void, SetChrgNetUnavailable, (), (override));
};

using test::MockProgress;

// A view that writes down the names of the methods called, in order.
struct TRecordingViews : TChrgNetView, TChrgNetSummaryView {
    // One list serves both interfaces. A test passes the same object as panel and as summary, and
    // the calls to the two appear here in the order in which they were made.
    std::vector<std::string> calls;
    void Add(const char* name) { calls.emplace_back(name); }

    void ShowLinkState() override { Add("ShowLinkState"); }
    void ColorMeasurements() override { Add("ColorMeasurements"); }
    void ColorChargeLevels() override { Add("ColorChargeLevels"); }
    void ColorCurrentStage() override { Add("ColorCurrentStage"); }
    // The table method, written down under the names of the table's blocks.
    void ShowTable(uint16_t block, bool written, const TDeviceRegisterMap&) override {
        // Indexed by block number, so the entries must stay in block order. A write gets a suffix:
        // block 3 with written set is recorded as "ShowTableControlWritten", the same block read
        // as "ShowTableControl".
        static const char* const kNames[kFerrantBlockCount] = {"ShowTableInfo",    "ShowTableMeasure",
                                                               "ShowTableConfig",  "ShowTableControl",
                                                               "ShowTableLink",    "ShowTableParams"};
        // A fatal assertion returns from this void method, so a block number out of range fails
        // the test without indexing past the table.
        ASSERT_LT(block, kFerrantBlockCount);
        calls.push_back(std::string(kNames[block]) + (written ? "Written" : ""));
    }
    void ShowCommandConfirmation() override { Add("ShowCommandConfirmation"); }
    void ShowCalibrationState() override { Add("ShowCalibrationState"); }
    void ShowCalibration() override { Add("ShowCalibration"); }
    void ShowErrorSummary() override { Add("ShowErrorSummary"); }
    void ShowMeasurements() override { Add("ShowMeasurements"); }
    void AddChartPoints() override { Add("AddChartPoints"); }
    void ShowChargeLevels() override { Add("ShowChargeLevels"); }
    void ShowCapabilities() override { Add("ShowCapabilities"); }
    void ShowCurrentStage() override { Add("ShowCurrentStage"); }
    void ShowInputOutputState() override { Add("ShowInputOutputState"); }
    void UpdateStateLights() override { Add("UpdateStateLights"); }
    void ShowDeviceStatus() override { Add("ShowDeviceStatus"); }
    void AppendErrorStartLine(uint16_t) override { Add("AppendErrorStartLine"); }
    void AppendErrorCloseLine(uint16_t) override { Add("AppendErrorCloseLine"); }
    void AppendErrorBigLine(uint16_t) override { Add("AppendErrorBigLine"); }
    void AppendErrorSmallLine(uint16_t) override { Add("AppendErrorSmallLine"); }
    void ShowCalibrationWritten() override { Add("ShowCalibrationWritten"); }
    void ShowCommandDataError() override { Add("ShowCommandDataError"); }
    void SetDeviceUnavailable() override { Add("SetDeviceUnavailable"); }
    void StopLogging() override { Add("StopLogging"); }
    void ShowChrgNetLinkState() override { Add("ShowChrgNetLinkState"); }
    void ColorChrgNetMeasurements() override { Add("ColorChrgNetMeasurements"); }
    void ShowChrgNetMeasurements() override { Add("ShowChrgNetMeasurements"); }
    void SetChrgNetUnavailable() override { Add("SetChrgNetUnavailable"); }
};

// The slot with its records, a map and no wire.
struct TSlotFixture : ::testing::Test {
    // The members are built before this body runs, so the slot is handed the map reference while
    // it is still default-constructed, and UnitCreate fills it afterwards. The 64 is the device
    // address, which the RS-485 tests later expect to change to 17 or to stay.
    TSlotFixture() {
        UnitCreate(kFerrantProfile, map, 64);
        UnitSetEnabled(kFerrantProfile, map.get(), true);
        FerrantBindData(data, &panelState);
    }

    // A read of the block; registers given as (index, value) arrive with it.
    void Read(uint16_t block, std::vector<std::pair<uint16_t, uint16_t>> registers = {}, bool answered = true) {
        // The reply is described by the map, not by arguments: transaction kind and current block
        // have to be set before ReadDone is called, as it gets nothing else but the map and
        // whether there was an answer.
        map->transactionKind = kTransRead;
        map->currentBlock = block;
        TRegisterBlock& blk = map->blocks[block];
        // A value counts as arrived only with its bit in received. Writing valuesRead alone
        // changes the image but not the decoded data, which the time-out test relies on.
        for (auto [i, v] : registers) {
            blk.valuesRead[i] = v;
            BitSet(blk.received, i);
        }
        // As on the line: the no-reply count, then the dispatch's record.
        CountNoReply(answered ? 0 : 1, *map);
        // The arrivals have to be recorded before ReadDone, because the reply that completes the
        // measurement block must already count as part of it. In the other order the eighth
        // request would find only seven recorded.
        KeepArrivals(*map, answered);
        slot.ReadDone(*map, answered);
    }

    // The eight requests of the measurement block answered in turn, before
    // any view is set: the whole block has arrived in this session.
    void ReadWholeMeasurementBlock() {
        // Requests start at 0, 8 and so on up to 56, which covers registers 0 to 63. Each sends
        // back the value the image already holds, so the block becomes complete without any value
        // changing.
        for (uint16_t first = 0; first < 64; first += 8) {
            std::vector<std::pair<uint16_t, uint16_t>> chunk;
            for (uint16_t i = first; i < first + 8; ++i) chunk.emplace_back(i, map->blocks[kFerrantMeasure].valuesRead[i]);
            Read(kFerrantMeasure, chunk);
        }
    }

    // Plays only the end of a write: nothing is encoded, marked or transmitted here. The exception
    // code is stored even when answered is false, so a test can leave an old code behind a
    // time-out.
    void Write(uint16_t block, bool answered, uint8_t exception = 0) {
        map->transactionKind = kTransWrite;
        map->currentBlock = block;
        map->exchange.exceptionCode = exception;
        slot.WriteDone(*map, answered);
    }

    // The slot is built from the four objects it is given, so they must be declared above it.
    // Members are destroyed in reverse order, which also means that the slot goes before the
    // things it works on.
    TRegisterMapRef map;
    TFerrantData data;
    TChrgNetPanelState panelState;
    TFerrantErrorTracker tracker;
    TDispatchServices services;
    // Tests change the map, the data and the services after this point and expect the slot to
    // follow, for example when a fixture sets the progress window or a callback.
    TFerrantSlot slot{map, data, tracker, services};
};

// ---------------------------------------------------------------------------
// Reads

TEST_F(TSlotFixture, AMeasurementReplyReachesTheViewsInTheirOrder) {
    // The block is completed while no view is set, so the strict mocks see the calls of one reply
    // alone. Without this step the summary's measurements and the chart point would be missing,
    // since both wait for a whole block.
    ReadWholeMeasurementBlock();
    StrictMock<MockPanel> panel;
    StrictMock<MockSummary> summary;
    slot.SetViews(&panel, &summary);
    {
        InSequence seq;
        // Link state and colours come first, the summary's before the panel's, then the values,
        // then the stage and state methods, and the error lines last.
        EXPECT_CALL(summary, ShowChrgNetLinkState());
        EXPECT_CALL(summary, ColorChrgNetMeasurements());
        EXPECT_CALL(panel, ShowLinkState());
        EXPECT_CALL(panel, ColorMeasurements());
        EXPECT_CALL(panel, ColorChargeLevels());
        EXPECT_CALL(panel, ColorCurrentStage());
        EXPECT_CALL(summary, ShowChrgNetMeasurements());
        EXPECT_CALL(panel, ShowTable(kFerrantMeasure, false, _));
        EXPECT_CALL(panel, ShowCommandConfirmation());
        EXPECT_CALL(panel, ShowCalibrationState());
        EXPECT_CALL(panel, ShowCalibration());
        EXPECT_CALL(panel, ShowErrorSummary());
        EXPECT_CALL(panel, ShowMeasurements());
        EXPECT_CALL(panel, AddChartPoints());
        EXPECT_CALL(panel, ShowChargeLevels());
        EXPECT_CALL(panel, ShowCurrentStage());
        EXPECT_CALL(panel, ShowInputOutputState());
        EXPECT_CALL(panel, UpdateStateLights());
        EXPECT_CALL(panel, ShowDeviceStatus());
        // The arguments are the codes from the reply: 1 from kErr, 4 from kErrBig and 8 from
        // kErrSmall. kErrCloseChrg is not in the reply, so a close line would be an unexpected
        // call and fail the strict mock.
        EXPECT_CALL(panel, AppendErrorStartLine(1));
        EXPECT_CALL(panel, AppendErrorBigLine(4));
        EXPECT_CALL(panel, AppendErrorSmallLine(8));
    }
    // The echo goes from 0 to 1, and this change is what brings ShowCommandConfirmation. The same
    // reply without a new echo is covered by the measureWithoutANewEcho case below.
    Read(kFerrantMeasure, {{ferrant::kErrBig, 4}, {ferrant::kErrSmall, 8}, {ferrant::kErr, 1},
                                {ferrant::kCommandEcho, 1}});
    EXPECT_EQ(data.readMeasure[ferrant::kErrBig], 4) << "the views see the decoded values";
}

// The main window's values wait for the whole measurement block of this run:
// after the port opened, the first seven of its eight requests show nothing
// there, the eighth does.
TEST_F(TSlotFixture, TheSummaryShowsTheMeasurementsOnlyOnceTheWholeBlockArrivedInThisRun) {
    // Filling the block and then forgetting the arrivals leaves an image full of values with an
    // empty arrival record. The summary must go by the record, not by what the image holds.
    ReadWholeMeasurementBlock();
    ForgetArrivals(*map);
    TRecordingViews views;
    slot.SetViews(&views, &views);
    auto summaryShown = [&] {
        return std::count(views.calls.begin(), views.calls.end(), std::string("ShowChrgNetMeasurements"));
    };
    // Seven requests, starting at 0 to 48, leave registers 56 to 63 outstanding.
    for (uint16_t first = 0; first < 56; first += 8) {
        std::vector<std::pair<uint16_t, uint16_t>> chunk;
        for (uint16_t i = first; i < first + 8; ++i) chunk.emplace_back(i, 7);
        Read(kFerrantMeasure, chunk);
        EXPECT_EQ(summaryShown(), 0) << first;
    }
    std::vector<std::pair<uint16_t, uint16_t>> last;
    for (uint16_t i = 56; i < 64; ++i) last.emplace_back(i, 7);
    Read(kFerrantMeasure, last);
    EXPECT_EQ(summaryShown(), 1);
}

// One row of the read table. Only the part that differs between blocks is listed; the test adds
// the calls common to every reply before and after it.
struct TReadOrderCase {
    const char* name;
    uint16_t block;
    std::vector<std::string> middle;   // between the colours and the stage methods
    std::vector<std::pair<uint16_t, uint16_t>> registers = {};   // arriving with the reply
};

class FerrantSlotReadOrder : public TSlotFixture, public ::testing::WithParamInterface<TReadOrderCase> {};

// The recorded list must equal the expected one exactly, so a call too many fails as much as a
// missing one. For settings that is 6 common calls, 1 of its own and 4 closing ones, 11 in all;
// for measure it is 6 + 9 + 4 = 19.
TEST_P(FerrantSlotReadOrder, EachBlockHasItsMethods) {
    // The measure rows need a block that is already complete, or the summary's measurements and
    // the chart point would be absent from the list.
    ReadWholeMeasurementBlock();
    TRecordingViews views;
    slot.SetViews(&views, &views);
    Read(GetParam().block, GetParam().registers);
    std::vector<std::string> expected = {"ShowChrgNetLinkState", "ColorChrgNetMeasurements", "ShowLinkState",
                                         "ColorMeasurements",    "ColorChargeLevels",        "ColorCurrentStage"};
    expected.insert(expected.end(), GetParam().middle.begin(), GetParam().middle.end());
    // These four close the reply of whichever block was read, so even an identity reply refreshes
    // the stage and the state lights.
    for (const char* m : {"ShowCurrentStage", "ShowInputOutputState", "UpdateStateLights", "ShowDeviceStatus"})
        expected.emplace_back(m);
    EXPECT_EQ(views.calls, expected);
}

// The rows name blocks by number, and the name goes into the test's name, so it must be unique and
// made of letters, digits or underscores. The two measure rows differ by the command echo alone:
// with a changed echo the confirmation is shown, without it the rest stays the same.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FerrantSlotReadOrder,
    ::testing::Values(
        TReadOrderCase{"identity", 0, {"ShowTableInfo"}},
        TReadOrderCase{"measure", 1, {"ShowChrgNetMeasurements", "ShowTableMeasure", "ShowCommandConfirmation",
                                      "ShowCalibrationState", "ShowCalibration", "ShowErrorSummary",
                                      "ShowMeasurements", "AddChartPoints", "ShowChargeLevels"},
                       {{ferrant::kCommandEcho, 1}}},
        TReadOrderCase{"measureWithoutANewEcho", 1, {"ShowChrgNetMeasurements", "ShowTableMeasure",
                                                     "ShowCalibrationState", "ShowCalibration", "ShowErrorSummary",
                                                     "ShowMeasurements", "AddChartPoints", "ShowChargeLevels"}},
        TReadOrderCase{"settings", 2, {"ShowTableConfig"}},
        TReadOrderCase{"control", 3, {"ShowTableControl", "ShowCalibration"}},
        TReadOrderCase{"link", 4, {"ShowTableLink"}},
        TReadOrderCase{"params", 5, {"ShowTableParams", "ShowCapabilities"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A time-out shows what the views had, but adds no chart point and no log
// line: the image holds the last reply's values, recorded then.
TEST_F(TSlotFixture, ATimeOutRunsTheSameViewsWithoutNewValues) {
    ReadWholeMeasurementBlock();
    TRecordingViews views;
    slot.SetViews(&views, &views);
    // This first reply is answered and gives the reference list, including its chart point. Its
    // status word is the value that must survive the time-out.
    Read(kFerrantMeasure, {{ferrant::kStatusWord, 0x00C0}});
    auto answeredCalls = views.calls;
    views.calls.clear();
    // The image is changed without setting the received bit. If a time-out decoded the image
    // regardless, the data would turn to 0x00E0 instead of keeping 0x00C0.
    map->blocks[1].valuesRead[ferrant::kStatusWord] = 0x00E0;   // nothing received: not taken
    Read(kFerrantMeasure, {}, false);
    // The chart point is the one permitted difference; order and number of the remaining calls
    // must match the answered reply.
    std::erase(answeredCalls, "AddChartPoints");
    EXPECT_EQ(views.calls, answeredCalls);
    EXPECT_EQ(data.readMeasure[ferrant::kStatusWord], 0x00C0);
}

TEST_F(TSlotFixture, ErrorsAreReportedWhenTheyArriveNotFromAnEarlierSession) {
    TRecordingViews views;
    slot.SetViews(&views, &views);
    // Returns the error lines recorded since the last call and empties the whole list, so each
    // check below covers only the reads just before it.
    auto alarms = [&] {
        std::vector<std::string> out;
        for (const auto& c : views.calls)
            if (c.rfind("AppendError", 0) == 0) out.push_back(c);
        views.calls.clear();
        return out;
    };
    // The code goes from 0 to 9, which gives one line. The repeat of 9 that follows is no change
    // and gives none.
    Read(kFerrantMeasure, {{ferrant::kErrCloseChrg, 9}});
    EXPECT_EQ(alarms(), (std::vector<std::string>{"AppendErrorCloseLine"}));
    Read(kFerrantMeasure, {{ferrant::kErrCloseChrg, 9}});
    EXPECT_TRUE(alarms().empty()) << "no change";

    // A new poll start: the image still holds the old session's values.
    FerrantErrorTrackerReset(tracker);
    // After the reset the image still holds the 9 of before. A reply from another block, and a
    // measurement reply that carries only the status word, must not bring that 9 out as a new
    // error.
    Read(kFerrantIdentity, {{2, 115}});
    Read(kFerrantMeasure, {{ferrant::kStatusWord, 0x00C0}});   // the first request of the block
    EXPECT_TRUE(alarms().empty()) << "nothing new about the errors yet";
    // The error registers now arrive for the first time since the reset, all as 0. This settles
    // the state, so the 9 in the next read is a change again and is reported.
    Read(kFerrantMeasure, {{ferrant::kErrBig, 0}, {ferrant::kErrSmall, 0}, {ferrant::kErrCloseChrg, 0},
                                {ferrant::kErr, 0}});
    EXPECT_TRUE(alarms().empty()) << "the error went away while the port was closed";
    Read(kFerrantMeasure, {{ferrant::kErrCloseChrg, 9}});
    EXPECT_EQ(alarms(), (std::vector<std::string>{"AppendErrorCloseLine"}));
}

// The measurement block comes in eight requests of eight registers. A point
// and a log line carry the whole block, so none is taken until every request
// has been answered since the port opened: before that the image is empty,
// or holds what the previous session left.
TEST_F(TSlotFixture, NoPointOrLogLineUntilTheWholeMeasurementBlockArrivedSinceThePortOpened) {
    TRecordingViews views;
    slot.SetViews(&views, &views);
    // Size of the history's first series at the last check. The history is not emptied between
    // checks, so new points are found by difference.
    size_t points = 0;
    // Counts the AddChartPoints calls since the last check and compares them with the growth of
    // the history, so the panel and the stored series cannot drift apart unnoticed. It clears the
    // list, so calling it twice for one reply gives 0 the second time.
    auto recorded = [&] {
        const auto n = std::count(views.calls.begin(), views.calls.end(), "AddChartPoints");
        const size_t now = slot.Recorder().History().Chart(0).series[0].Size();
        EXPECT_EQ(now - points, size_t(n)) << "the device's history takes each point the panel is told of";
        points = now;
        views.calls.clear();
        return n;
    };
    // Values are 0x0100 plus the index, for example 0x010A for register 10, so no register of the
    // reply is 0 like an untouched image.
    auto chunk = [](uint16_t first) {
        std::vector<std::pair<uint16_t, uint16_t>> r;
        for (uint16_t i = first; i < first + 8; ++i) r.emplace_back(i, 0x0100 + i);
        return r;
    };
    for (uint16_t first = 0; first < 56; first += 8) {
        Read(kFerrantMeasure, chunk(first));
        EXPECT_EQ(recorded(), 0) << "registers " << first << " to " << first + 7 << " arrived, 0x"
                                 << std::hex << 0x0600 + first + 8 << " onwards not yet";
    }
    Read(kFerrantMeasure, {}, false);
    EXPECT_EQ(recorded(), 0) << "a time-out brings nothing";
    Read(kFerrantMeasure, chunk(56));
    EXPECT_EQ(recorded(), 1) << "the last request completes the block";
    // One request of eight registers is enough here: a complete block stays complete, and each
    // further reply adds a point rather than every eighth one.
    Read(kFerrantMeasure, chunk(0));
    EXPECT_EQ(recorded(), 1) << "from then on every reply of the block is recorded";

    // The port closes and opens again: the image still holds every value of
    // the first session, none of them is this session's.
    slot.PortClosed();
    ForgetArrivals(*map);   // the dispatch's step at the port's opening
    // The arrivals are dropped before the slot hears of the opening. The count of requests then
    // starts from nothing although the image was not cleared.
    slot.PortOpened();
    for (uint16_t first = 0; first < 56; first += 8) {
        Read(kFerrantMeasure, chunk(first));
        EXPECT_EQ(recorded(), 0);
    }
    Read(kFerrantMeasure, chunk(56));
    EXPECT_EQ(recorded(), 1);

    // The link is lost inside the run: five time-outs declare the charger
    // unavailable. When it answers again, the values from before the outage
    // must not go out with the new time: nothing is recorded until every
    // request of the block was answered again.
    for (int k = 0; k < 5; ++k) Read(kFerrantMeasure, {}, false);
    EXPECT_TRUE(data.flags & kDataUnavailable);
    EXPECT_EQ(recorded(), 0);
    // The requests resume at register 8 and the first one comes last. Seven are answered,
    // including the one for 56 to 63, and still nothing is recorded: completeness depends on which
    // requests arrived, not on reaching the end of the block.
    for (uint16_t first = 8; first < 64; first += 8) {
        Read(kFerrantMeasure, chunk(first));
        EXPECT_EQ(recorded(), 0) << "registers " << first << " to " << first + 7 << " after the outage";
    }
    Read(kFerrantMeasure, chunk(0));
    EXPECT_EQ(recorded(), 1) << "the whole block arrived again";
}

// No view is set in this test. Decoding and the error tracker must work all the same, and the
// write with an exception and the two port calls pass if they return without touching a view.
TEST_F(TSlotFixture, WithoutViewsTheDataIsStillDecoded) {
    Read(kFerrantMeasure, {{ferrant::kErr, 1}});
    EXPECT_EQ(data.readMeasure[ferrant::kErr], 1);
    EXPECT_EQ(tracker.err, 1);
    Write(kFerrantIdentity, true, 2);
    slot.PortOpened();
    slot.PortClosed();
}

// ---------------------------------------------------------------------------
// Write acknowledgements

struct TWriteCase {
    const char* name;
    uint16_t block;
    std::vector<std::string> calls;
};

class FerrantSlotWriteOrder : public TSlotFixture, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(FerrantSlotWriteOrder, EachAcknowledgementClearsItsAwaitingBitFirst) {
    TRecordingViews views;
    slot.SetViews(&views, &views);
    // All six blocks are marked as awaiting, one bit each, so clearing a wrong or an additional
    // bit shows up.
    map->writeAwaiting = 0x3F;
    Write(GetParam().block, true);
    EXPECT_EQ(views.calls, GetParam().calls);
    // For block 3 the expected value is 0x3F & ~0x08 = 0x37.
    EXPECT_EQ(map->writeAwaiting, 0x3F & ~(1 << GetParam().block));
}

// Only the control block has a second call, ShowCalibrationWritten, and it follows the table.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FerrantSlotWriteOrder,
    ::testing::Values(TWriteCase{"identity", 0, {"ShowTableInfoWritten"}},
                      TWriteCase{"measure", 1, {"ShowTableMeasureWritten"}},
                      TWriteCase{"settings", 2, {"ShowTableConfigWritten"}},
                      TWriteCase{"control", 3, {"ShowTableControlWritten", "ShowCalibrationWritten"}},
                      TWriteCase{"link", 4, {"ShowTableLinkWritten"}},
                      TWriteCase{"params", 5, {"ShowTableParamsWritten"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TSlotFixture, AnExceptionToACommandShowsADataErrorATimeOutDoesNot) {
    StrictMock<MockPanel> panel;
    // A null summary is accepted: the panel is served on its own.
    slot.SetViews(&panel, nullptr);
    {
        InSequence seq;
        // The table is shown for all three results, accepted, timed out and refused. Only the
        // third write, answered with code 2, goes on to the data error, and it does so after its
        // table.
        EXPECT_CALL(panel, ShowTable(kFerrantIdentity, true, _));
        EXPECT_CALL(panel, ShowTable(kFerrantIdentity, true, _));
        EXPECT_CALL(panel, ShowTable(kFerrantIdentity, true, _));
        EXPECT_CALL(panel, ShowCommandDataError());
    }
    Write(kFerrantIdentity, true, 0);
    Write(kFerrantIdentity, false, 2);   // a stale code without a reply
    Write(kFerrantIdentity, true, 2);
}

TEST_F(TSlotFixture, SettingsAcknowledgementsMoveTheProgressToTheEnd) {
    TFerrantBench bench{test::TSimulated::Blocks};
    StrictMock<MockProgress> progress;
    services.progress = &progress;
    // The fixture's slot works on the fixture's own map, so a second slot is made for the bench's
    // map. It shares data and services with the fixture, which is why the results can be read from
    // data below.
    TFerrantSlot benchSlot(bench.table.maps[kSlotCharger], data, tracker, services);
    bench.SetHandler(&benchSlot);
    data.editSettings.fill(3);
    TDeviceRegisterMap& m = bench.Map();
    // encodeBlock selects what FerrantEncodeWrite takes from the edit data. Encoding comes before
    // marking, so the registers hold their values by the time the block is due for writing.
    m.encodeBlock = kFerrantSettings;
    FerrantEncodeWrite(m, data);
    MarkBlockForWrite(m.blocks[kFerrantSettings]);
    {
        InSequence seq;
        // The first acknowledgement finds no progress running, so the slot prepares the window
        // with a range of 0 to 32 and starts it before reporting the first result.
        EXPECT_CALL(progress, Running()).WillOnce(Return(false));
        EXPECT_CALL(progress, Prepare(0, 32, QString("Сохранение настроек"), 0));
        EXPECT_CALL(progress, UpdateView());
        EXPECT_CALL(progress, Start());
        for (int k = 1; k <= 32; ++k) {
            // For k = 1 the question was already answered with false above. From the second
            // acknowledgement on the answer is true, and preparing the window again would be an
            // unexpected call.
            if (k > 1) EXPECT_CALL(progress, Running()).WillOnce(Return(true));
            EXPECT_CALL(progress, SetResult(k, false, QString()));
            EXPECT_CALL(progress, UpdateView());
        }
        // Finish is due once, after result 32 of 32.
        EXPECT_CALL(progress, Finish());
    }
    PollStart(bench.poll);
    bench.Run(51 + 32);
    // The value is checked at both ends: in the simulated device's register and in the program's
    // echo of what was written.
    EXPECT_EQ(bench.device->Register(0x28FF), 3);
    EXPECT_EQ(data.writtenSettings[0xFF], 3) << "the written echo";
}

// Replaces the services around an RS-485 write with recorders, so the tests can see whether
// settings were adopted and whether the wait for a reply was armed or stopped, without a port or a
// timer.
struct TLinkFixture : TSlotFixture {
    TLinkFixture() {
        services.progress = &progress;
        services.adoptRs485 = [this](const TRs485Adoption& a) { adopted.push_back(a); };
        services.armWaitReply = [this](uint16_t s) { armed.push_back(s); };
        services.stopWaitReply = [this] { ++stops; };
        // Address 17, baud rate code 4 and a word with two values: the high byte 2 is the parity
        // and the low byte 1 the stop bits. The adoption test expects these as 17, 115200, 2 and
        // 1.
        data.editLink = {17, 4, 0x0201};
        // No window is running beforehand, so the acknowledgement has to prepare its own. NiceMock
        // lets the progress calls a test does not mention pass silently.
        ON_CALL(progress, Running()).WillByDefault(Return(false));
    }

    // The RS-485 block as the program sends it: encoded, marked, the frame
    // sent (AfterTransmit) and acknowledged with the exception code given.
    void SendLink(bool answered, uint8_t exception) {
        map->encodeBlock = kFerrantLink;
        FerrantEncodeWrite(*map, data);
        TRegisterBlock& blk = map->blocks[kFerrantLink];
        MarkBlockForWrite(blk);
        map->transactionKind = kTransWrite;
        map->currentBlock = kFerrantLink;
        // Must come before the acknowledgement: it keeps the echo of the sent registers, sets the
        // awaiting bit and arms the wait, which WriteDone then resolves or leaves running.
        slot.AfterTransmit(*map);
        if (answered) {
            // Bits 0 to 2, one for each of the block's three registers. Without an answer the mask
            // and the exception stay as they were, as after a time-out.
            blk.acknowledged[0] = 0x07;
            blk.writeException = exception;
        }
        Write(kFerrantLink, answered, exception);
    }

    NiceMock<MockProgress> progress;
    std::vector<TRs485Adoption> adopted;
    std::vector<uint16_t> armed;
    int stops = 0;
};

TEST_F(TLinkFixture, AnAcknowledgedRs485WriteIsAdopted) {
    // The whole block goes out in one request, so the range is 0 to 1 and a single acknowledgement
    // finishes it.
    EXPECT_CALL(progress, Prepare(0, 1, QString("Сохранение настроек RS-485"), 0));
    EXPECT_CALL(progress, SetResult(1, false, QString()));
    EXPECT_CALL(progress, Finish());
    SendLink(true, 0);
    EXPECT_EQ(armed, (std::vector<uint16_t>{kSlotCharger}));
    EXPECT_EQ(data.writtenLink, (std::array<uint16_t, 3>{17, 4, 0x0201}));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].slot, kSlotCharger);
    EXPECT_EQ(adopted[0].address, 17);
    EXPECT_EQ(adopted[0].baudRate, 115200);
    EXPECT_EQ(adopted[0].parity, 2);
    EXPECT_EQ(adopted[0].stopBits, 1);
    // The map moves from address 64 to 17 together with the adoption, so that later requests go to
    // the address the device has just accepted.
    EXPECT_EQ(map->address, 17);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(map->writeAwaiting, 0);
}

TEST_F(TLinkFixture, AnRs485WriteRefusedByTheDeviceIsNeverAdopted) {
    // The count stays at 0 and the error flag is set with a text, so the window reports the
    // failure and is not finished. The old address 64 stays in use.
    EXPECT_CALL(progress, SetResult(0, true, QString("Ошибка данных")));
    EXPECT_CALL(progress, Finish()).Times(0);
    SendLink(true, 3);
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(map->address, 64);
    EXPECT_EQ(stops, 1) << "no question about a device that answered";
}

TEST_F(TLinkFixture, AnRs485WriteThatTimedOutWaitsForTheTimer) {
    // Neither progress nor an error: without a reply it is unknown whether the device took the
    // settings. The wait armed at transmission therefore keeps running, seen as one entry in armed
    // and no stop.
    EXPECT_CALL(progress, SetResult(0, false, QString()));
    EXPECT_CALL(progress, Finish()).Times(0);
    SendLink(false, 0);
    EXPECT_TRUE(adopted.empty());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(armed.size(), 1u);
}

TEST_F(TSlotFixture, AfterTransmitKeepsTheEchoAndArmsOnlyForTheRs485Block) {
    std::vector<uint16_t> armed;
    services.armWaitReply = [&](uint16_t s) { armed.push_back(s); };
    map->transactionKind = kTransWrite;
    // The value is put straight into the registers to be sent, with no edit data behind it. The
    // echo checked below can thus only come from AfterTransmit copying what was transmitted.
    map->blocks[kFerrantControl].valuesToWrite[0x0A] = 9876;
    map->currentBlock = kFerrantControl;
    slot.AfterTransmit(*map);
    EXPECT_EQ(data.writtenControl[0x0A], 9876);
    EXPECT_TRUE(armed.empty());
    // An ordinary block gets its echo at transmission but no awaiting bit and no timer; both
    // appear once the RS-485 block is sent.
    EXPECT_EQ(map->writeAwaiting, 0);
    map->currentBlock = kFerrantLink;
    slot.AfterTransmit(*map);
    EXPECT_EQ(armed, (std::vector<uint16_t>{0}));
    EXPECT_EQ(map->writeAwaiting, 1 << kFerrantLink);
}

// ---------------------------------------------------------------------------
// Port

TEST_F(TSlotFixture, OpeningThePortMarksTheChargerUnavailableClosingEndsTheLog) {
    StrictMock<MockPanel> panel;
    StrictMock<MockSummary> summary;
    slot.SetViews(&panel, &summary);
    // Preset to 1 so that the reset to 0 on opening can be seen.
    panelState.linkChanged = 1;
    {
        InSequence seq;
        // The first two calls belong to PortOpened, the third to PortClosed. With strict mocks
        // this also means that closing does not mark the charger unavailable again and that the
        // summary hears nothing of it.
        EXPECT_CALL(summary, SetChrgNetUnavailable());
        EXPECT_CALL(panel, SetDeviceUnavailable());
        EXPECT_CALL(panel, StopLogging());
    }
    slot.PortOpened();
    // Only this one flag is compared; the other bits of flags are left open.
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(panelState.linkChanged, 0);
    slot.PortClosed();
}

}  // namespace
}  // namespace kelvora
