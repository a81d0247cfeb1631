// The UPS panel steps that only keep state: the journal header and record
// window, relay tracking, protected-mode tracking and the command answer.
#include <gtest/gtest.h>

#include "devices/ups/upspanelstate.h"

namespace kelvora {
namespace {

TRegisterExchange Request(uint32_t first, uint16_t count) {
    TRegisterExchange r;
    r.firstRegister = first;
    r.registerCount = count;
    return r;
}

// Record k takes four registers from 0xC004 + 4 * k, right after the four header registers: record
// 0 is at 0xC004 and record 255 at 0xC400. The sum is 32 bits wide, so k = 256 gives 0xC404
// instead of wrapping.
TRegisterExchange RecordRequest(uint32_t k) { return Request(0xC004 + 4 * k, 4); }

class UpsPanelState : public ::testing::Test {
protected:
    // The binding lets steps that are given only the data reach this state; the
    // SetDeviceUnavailable test depends on it.
    UpsPanelState() { TrnBindData(data, &state); }

    // The header of a journal read, as one request of four registers.
    void Header(uint16_t count, uint16_t forward, uint16_t last) {
        // Array index n holds register 0xC000 + n, so one request from 0xC000 covers all three
        // fields. The first record number goes in before the last one, because the window end is
        // the distance between them.
        data.sdlaRead[0] = count;
        data.sdlaRead[1] = forward;
        data.sdlaRead[2] = last;
        const TRegisterExchange r = Request(0xC000, 4);
        EXPECT_TRUE(JournalCountReceived(state, data, r));
        EXPECT_TRUE(JournalForwardReceived(state, data, r));
        EXPECT_TRUE(JournalLastReceived(state, data, r));
    }

    TTrnData data;
    TUpsPanelState state;
};

// Records of one journal read and the window positions they land at.
struct TRecordOutcome {
    uint16_t k;
    // 1 means the record fills a row, 2 that it lies outside the window or beyond the count, and 0
    // that the request is not for a journal record.
    uint8_t result;
    uint16_t position;   // when result is 1
};

struct TWindowCase {
    const char* name;
    uint16_t forward, last;
    // Inclusive end, (last - forward) & 0xFF. The window always starts at 0, so it spans windowEnd
    // + 1 positions.
    uint16_t windowEnd;
    std::vector<TRecordOutcome> records;
};
void PrintTo(const TWindowCase& c, std::ostream* os) { *os << c.name; }

class UpsJournalWindow : public UpsPanelState, public ::testing::WithParamInterface<TWindowCase> {};

TEST_P(UpsJournalWindow, RecordsFillRowsInRingOrderFromTheOldest) {
    const TWindowCase& c = GetParam();
    // The count is made to match the window exactly, so here only the ring positions decide which
    // records are refused.
    Header(c.windowEnd + 1, c.forward, c.last);
    EXPECT_EQ(state.journalWindowStart, 0);
    EXPECT_EQ(state.journalWindowEnd, c.windowEnd);
    uint16_t shown = 0;
    for (const TRecordOutcome& o : c.records) {
        SCOPED_TRACE(o.k);
        EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(o.k)), o.result);
        // The current record number is updated even for a record that fills no row; the relative
        // position is checked only for result 1.
        EXPECT_EQ(state.journalRecordCurrent, o.k);
        if (o.result == 1) {
            EXPECT_EQ(state.journalRecordRelative, o.position);
            ++shown;
        }
        EXPECT_EQ(state.journalRecordsShown, shown);
    }
}

// A position is (k - forward) & 0xFF, and the record is shown if that is not past the window end.
// With 250 to 3 the end is (3 - 250) & 0xFF = 9: record 255 lands at 5 and record 3 at 9, while
// record 4 would be 10 and record 249 would be 255, so both are refused.
INSTANTIATE_TEST_SUITE_P(
    Rings, UpsJournalWindow,
    ::testing::Values(
        TWindowCase{"wrapped_250_to_3", 250, 3, 9,
                    {{0, 1, 6}, {3, 1, 9}, {4, 2, 0}, {249, 2, 0}, {250, 1, 0}, {255, 1, 5}}},
        TWindowCase{"first_equals_last", 7, 7, 0, {{6, 2, 0}, {7, 1, 0}, {8, 2, 0}}},
        TWindowCase{"plain_0_to_9", 0, 9, 9, {{0, 1, 0}, {9, 1, 9}, {10, 2, 0}, {255, 2, 0}}},
        TWindowCase{"full_ring", 17, 16, 255, {{16, 1, 255}, {17, 1, 0}, {0, 1, 239}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpsPanelState, HeaderStepsTakeOnlyTheFieldsTheRequestCovered) {
    data.sdlaRead[0] = 12;
    data.sdlaRead[1] = 3;
    data.sdlaRead[2] = 14;
    // A request from 0xC001: the count is not in it.
    const TRegisterExchange late = Request(0xC001, 2);
    EXPECT_FALSE(JournalCountReceived(state, data, late));
    EXPECT_TRUE(JournalForwardReceived(state, data, late));
    EXPECT_TRUE(JournalLastReceived(state, data, late));
    EXPECT_EQ(state.journalRecordCount, 0);
    EXPECT_EQ(state.journalRecordForward, 3);
    EXPECT_EQ(state.journalWindowEnd, 11);
    // A request that ends before 0xC002.
    const TRegisterExchange early = Request(0xC000, 2);
    EXPECT_TRUE(JournalCountReceived(state, data, early));
    EXPECT_FALSE(JournalLastReceived(state, data, early));
    // Record requests are no header.
    EXPECT_FALSE(JournalCountReceived(state, data, RecordRequest(0)));
    EXPECT_FALSE(JournalForwardReceived(state, data, RecordRequest(0)));
    EXPECT_FALSE(JournalLastReceived(state, data, RecordRequest(0)));
}

TEST_F(UpsPanelState, DeviceValuesBeyondTheJournalAreBounded) {
    Header(40000, 300, 2);   // count and first record beyond what 256 records allow
    EXPECT_EQ(state.journalRecordCount, 40000);
    EXPECT_EQ(state.journalCountShown, 256);
    // The subtraction wraps within the ring even for a first record above 255: 2 - 300 = -298,
    // which gives 214.
    EXPECT_EQ(state.journalWindowEnd, uint16_t((2 - 300) & 0xFF));
    // Requests starting below 0xC004 or past record 255 must give 0. The very high address matters
    // because its record number, cut to eight bits, would be 251 and look valid.
    EXPECT_EQ(JournalRecordReceived(state, data, Request(0xC000, 4)), 0);
    EXPECT_EQ(JournalRecordReceived(state, data, Request(0xC003, 4)), 0);
    EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(256)), 0);
    EXPECT_EQ(JournalRecordReceived(state, data, Request(0xFFFFFFF0u, 4)), 0);
    EXPECT_NE(JournalRecordReceived(state, data, RecordRequest(255)), 0);
}

TEST_F(UpsPanelState, ANewHeaderCountsTheRecordsShownAfresh) {
    Header(3, 0, 2);
    for (uint16_t k = 0; k < 3; ++k) EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(k)), 1);
    EXPECT_EQ(state.journalRecordsShown, 3);
    // The read begins again after a time-out inside the block.
    Header(3, 0, 2);
    // Without this restart the repeated records would be added to the earlier three, and the total
    // would exceed the journal's count.
    EXPECT_EQ(state.journalRecordsShown, 0);
    EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(0)), 1);
    EXPECT_EQ(state.journalRecordsShown, 1);
}

TEST_F(UpsPanelState, AnEmptyJournalOrAShortCountFillsNoRowBeyondIt) {
    // First = last gives window end 0, just as a journal with one record does, so only the count
    // of 0 keeps record 0 from filling a row.
    Header(0, 0, 0);   // cleared journal: first = last = 0, no record
    EXPECT_EQ(state.journalWindowEnd, 0);
    EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(0)), 2);
    EXPECT_EQ(state.journalRecordsShown, 0);
    // Three records said, but a window of 201 positions.
    Header(3, 0, 200);
    // Positions 0 to 2 are allowed by the count of 3. Records 3 and 200 are inside the window of 0
    // to 200 but are still refused.
    EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(2)), 1);
    EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(3)), 2);
    EXPECT_EQ(JournalRecordReceived(state, data, RecordRequest(200)), 2);
    EXPECT_EQ(state.journalRecordsShown, 1);
}

TEST_F(UpsPanelState, RelayChangesAreReportedOnceAndResetStartsAfresh) {
    const struct {
        uint16_t word;
        // The bits that differ from the previous word, whether set or cleared: 0x0009 after 0x0001
        // gives 0x0008, and 0x0008 after 0x0009 gives 0x0001.
        uint16_t changed;
    } steps[] = {{0, 0}, {1, 1}, {1, 0}, {0x0009, 0x0008}, {0x0008, 0x0001}, {0, 0x0008}};
    for (const auto& s : steps) {
        data.sdmRead[kSdmReleState] = s.word;
        EXPECT_EQ(RelayStatusChanged(state, data), s.changed) << s.word;
        EXPECT_EQ(state.relayChangedBits, s.changed);
        EXPECT_EQ(state.relayStatusLast, s.word);
    }
    data.sdmRead[kSdmReleState] = 1;
    RelayStatusChanged(state, data);
    // The reset puts the last word back to 0, so an unchanged relay word of 1 counts as a change
    // again.
    ResetRelayTracking(state);
    EXPECT_EQ(state.relayStatusLast, 0);
    EXPECT_EQ(RelayStatusChanged(state, data), 1);   // the picture is drawn again
}

TEST_F(UpsPanelState, ProtectedModeChangeIsTakenOnce) {
    const struct {
        uint16_t status;
        bool shown;
    } steps[] = {{0x08, false}, {0x18, true}, {0x18, false}, {0x1C, false}, {0x0C, true}, {0x0C, false}};
    for (const auto& s : steps) {
        data.sdiRead[kSdiStatus] = s.status;
        TrackProtectedMode(state, data);
        EXPECT_EQ(TakeProtectedModeChange(state), s.shown) << s.status;
        // Taking the change also clears it, so a second call without new tracking gives false.
        EXPECT_FALSE(TakeProtectedModeChange(state));
        EXPECT_EQ(ProtectedModeOn(data), (s.status & 0x10) != 0);
        EXPECT_EQ(state.statusLast, s.status);
    }
}

TEST_F(UpsPanelState, CommandAnswerIsShownWhenNewAndBoundedForTheNameTables) {
    const struct {
        uint16_t answer, report;
        bool due;
        // Values left in the data after the call: the answer is limited to 17 and the report to 4,
        // in place. The received answer is compared with the limited one kept before, so a
        // repeated 20 differs from 17 and is due again. A different report alone is not due, and
        // an answer of 0 is never due but lets the same 8 count as new afterwards.
        uint16_t answerAfter, reportAfter;
    } steps[] = {
        {0, 0, false, 0, 0},  {8, 1, true, 8, 1},     {8, 1, false, 8, 1},  {0, 0, false, 0, 0},
        {8, 1, true, 8, 1},   {20, 9, true, 17, 4},  {20, 9, true, 17, 4}, {17, 2, false, 17, 2},
        {16, 3, true, 16, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.answer);
        // Both words are written anew for each step, since the call may have lowered them.
        data.sdmRead[kSdmCommandAnswer] = s.answer;
        data.sdmRead[kSdmCommandReport] = s.report;
        EXPECT_EQ(TrackCommandAnswer(state, data), s.due);
        EXPECT_EQ(data.sdmRead[kSdmCommandAnswer], s.answerAfter);
        EXPECT_EQ(data.sdmRead[kSdmCommandReport], s.reportAfter);
        EXPECT_EQ(state.commandAnswerLast, s.answerAfter);
    }
}

TEST_F(UpsPanelState, SetDeviceUnavailableClearsLinkChanged) {
    state.linkChanged = 1;
    SetDeviceUnavailable(data);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
    EXPECT_EQ(state.linkChanged, 0);
    // With no panel state bound, the call must still set the flag. The flags are cleared first so
    // that the check cannot pass on the result of the earlier call.
    data.panelState = nullptr;
    data.flags = 0;
    SetDeviceUnavailable(data);
    EXPECT_EQ(data.flags & kDataUnavailable, kDataUnavailable);
}

}  // namespace
}  // namespace kelvora
