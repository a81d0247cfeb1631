// The cell monitor's chart history and CSV log: the header and lines byte
// for byte (Russian regional settings of the test main) for 8 and 200 cells,
// the column mask, batches and limit rewrites, the last lines at port close
// through the slot handler with no panel, and files that cannot be written.
#include <array>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmsrecorder.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devicebench.h"
#include "platform/atomicfile.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::HookGuard;
using test::ReadAll;

QDateTime Start() { return QDateTime(QDate(2024, 5, 17), QTime(9, 3, 41, 7)); }

// A 32-bit value over the pair that ends at word (low half first).
void Set32(TBmsData& d, uint16_t word, uint32_t value) {
    d.measureRead[word - 1u] = uint16_t(value & 0xFFFF);
    d.measureRead[word] = uint16_t(value >> 16);
}

// The pack of the format cases: 53,125 V, -12,345 A, cells 3,321/3,400/3,250
// V, 25/31/-5 °C, ambient 21,5 °C, 98,765 А*ч; cell i: (3300 + i) mV,
// (20 - 3i) °C, status word 257 i.
void FillPack(TBmsData& d, uint16_t cells) {
    d.measureRead[kBmsMeasureDesignCellNumber] = cells;
    Set32(d, 9, 53125);                  // PackVoltage
    Set32(d, 11, uint32_t(-12345));      // PackCurrent
    Set32(d, 15, uint32_t(-11000));      // PackCurrentAverage
    d.measureRead[16] = 3321;            // CellVoltageAverage
    d.measureRead[17] = 3400;            // CellVoltageMax
    d.measureRead[18] = 3250;            // CellVoltageMin
    d.measureRead[19] = 25;              // CellTempAverage
    d.measureRead[20] = 31;              // CellTempMax
    d.measureRead[21] = uint16_t(-5);    // CellTempMin
    d.measureRead[22] = 215;             // TempAmbient, 0.1 °C
    d.measureRead[23] = 87;              // RelativeStateCharge
    d.measureRead[24] = 81;              // AbsoluteStateCharge
    Set32(d, 27, 98765);                 // RemainingPackCapacity
    Set32(d, 29, 120000);                // FullChargeCapacity
    for (uint16_t i = 0; i < kBmsCellCapacity; ++i) {
        d.cellVoltageRead[i] = uint16_t(3300 + i);
        d.cellTempRead[i] = uint16_t(int16_t(20 - 3 * i));
        d.cellStatusRead[i] = uint16_t(i * 257);
    }
}

const char kSingleHeader[] =
    "DateTime;PackVoltage;PackCurrent;CellVoltageAverage;CellVoltageMax;CellVoltageMin;CellTempAverage;"
    "CellTempMax;CellTempMin;TempAmbient;RemainingPackCapacity;";

// "CellVoltage<i>;CellTemp<i>;CellStatus<i>;" for cells 0 .. n-1.
QByteArray CellHeaders(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += "CellVoltage" + QByteArray::number(i) + ";CellTemp" + QByteArray::number(i) +
                                       ";CellStatus" + QByteArray::number(i) + ";";
    return out;
}

TEST(BmsRecorderTest, TheHeaderNamesEveryColumnOfTheCellCount) {
    TBmsData data;
    TBmsRecorder recorder(data);
    struct Case {
        uint16_t reported;
        int cells;
    };
    for (const Case c : {Case{0, 0}, Case{8, 8}, Case{200, 200}, Case{500, 200}}) {
        data.measureRead[kBmsMeasureDesignCellNumber] = c.reported;
        EXPECT_EQ(recorder.BuildLogHeader(), kSingleHeader + CellHeaders(c.cells) + "\r\n") << c.reported;
    }
    data.measureRead[kBmsMeasureDesignCellNumber] = 2;
    EXPECT_EQ(recorder.BuildLogHeader(),
              QByteArray(kSingleHeader) + "CellVoltage0;CellTemp0;CellStatus0;CellVoltage1;CellTemp1;CellStatus1;\r\n");
    // The log's file header is the one of the moment it is written.
    EXPECT_EQ(recorder.Log().BuildLogHeader(), recorder.BuildLogHeader());
}

TEST(BmsRecorderTest, LinesAreByteExactByTheMask) {
    TBmsData data;
    FillPack(data, 8);
    TBmsRecorder recorder(data);
    const QByteArray stamp = "2024_05_17_09:03.41.07;";
    const QByteArray allSingles = "53,125;-12,345;3,321;3,400;3,250;25,000;31,000;-5,000;21,500;98,765;";
    const QByteArray allCells =
        "3,300;20,000;0,000;3,301;17,000;257,000;3,302;14,000;514,000;3,303;11,000;771,000;"
        "3,304;8,000;1028,000;3,305;5,000;1285,000;3,306;2,000;1542,000;3,307;-1,000;1799,000;";
    struct Case {
        uint32_t mask;
        QByteArray fields;
    };
    const Case cases[] = {
        {0x1FFF, allSingles + allCells},
        {0x0001, "53,125;;;;;;;;;;" + QByteArray(";;;").repeated(8)},
        // Only the cell temperatures: negative ones with their sign.
        {0x0800, ";;;;;;;;;;;20,000;;;17,000;;;14,000;;;11,000;;;8,000;;;5,000;;;2,000;;;-1,000;;"},
        {0x0102, ";-12,345;;;;;;;21,500;;" + QByteArray(";;;").repeated(8)},
        // Bits beyond the thirteen columns mean nothing.
        {0xFFFFE000, ";;;;;;;;;;" + QByteArray(";;;").repeated(8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recorder.BuildLogLine(Start(), c.mask), stamp + c.fields + "\r\n") << std::hex << c.mask;

    // No cells: ten value fields.
    data.measureRead[kBmsMeasureDesignCellNumber] = 0;
    EXPECT_EQ(recorder.BuildLogLine(Start().addMSecs(116), 0x1FFF), "2024_05_17_09:03.41.123;" + allSingles + "\r\n");
}

TEST(BmsRecorderTest, ALineOf200CellsIsByteExact) {
    TBmsData data;
    FillPack(data, 200);
    TBmsRecorder recorder(data);
    const QByteArray line = recorder.BuildLogLine(Start(), 0x1FFF);
    QByteArray cells;
    for (int i = 0; i < 200; ++i) {
        const int temp = 20 - 3 * i;
        cells += "3," + QByteArray::number(300 + i) + ";" + QByteArray::number(temp) + ",000;" +
                 QByteArray::number(i * 257) + ",000;";
    }
    EXPECT_EQ(line, "2024_05_17_09:03.41.07;53,125;-12,345;3,321;3,400;3,250;25,000;31,000;-5,000;21,500;98,765;" +
                        cells + "\r\n");
    // The last cell: 3,499 V, -577 °C, status 51143.
    EXPECT_TRUE(line.endsWith(";3,499;-577,000;51143,000;\r\n"));
    EXPECT_EQ(line.count(';'), 1 + 10 + 600);
}

TEST(BmsRecorderTest, FourteenChartValuesInChartOrder) {
    TBmsData data;
    FillPack(data, 8);
    const std::array<double, 14> expected{53.125, -12.345, -11.0, 3.321, 3.4, 3.25, 25, 31, -5, 21.5, 87, 81, 98.765,
                                          120.0};
    const auto values = TBmsRecorder::ChartValues(data);
    for (size_t k = 0; k < 14; ++k) EXPECT_DOUBLE_EQ(values[k], expected[k]) << k;
    const std::pair<int, int> where[14] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 0},
                                           {3, 1}, {3, 2}, {3, 3}, {4, 0}, {4, 1}, {5, 0}, {5, 1}};
    for (int k = 0; k < 14; ++k) EXPECT_EQ(TBmsRecorder::ChartSeriesOf(k), where[k]) << k;

    // A missing ambient sensor is charted as its raw value.
    data.measureRead[22] = uint16_t(-1000);
    EXPECT_DOUBLE_EQ(TBmsRecorder::ChartValues(data)[9], -100.0);
}

TEST(BmsRecorderTest, EveryMeasurementAddsFourteenPointsAndRescales) {
    TBmsData data;
    FillPack(data, 8);
    TBmsRecorder recorder(data);
    int n = 0;
    recorder.now = [&] { return Start().addMSecs(qint64(n) * 700); };
    for (n = 0; n < 3; ++n) recorder.AddChartPoints();
    TChartHistory& h = recorder.History();
    ASSERT_EQ(h.ChartCount(), 6u);
    const size_t counts[6] = {1, 2, 3, 4, 2, 2};
    for (size_t c = 0; c < 6; ++c) {
        ASSERT_EQ(h.Chart(c).series.size(), counts[c]) << c;
        for (const TChartPointRing& s : h.Chart(c).series) EXPECT_EQ(s.Size(), 3u) << c;
    }
    EXPECT_DOUBLE_EQ(h.Chart(0).series[0].Back().y, 53.125);
    EXPECT_DOUBLE_EQ(h.Chart(0).series[0].Back().x, double(Start().addMSecs(1400).toMSecsSinceEpoch()));
    // The negative current sets the observed minimum; the axis starts at 1.1
    // times it.
    EXPECT_DOUBLE_EQ(h.Chart(1).scale.observedMin, -12.345);
    EXPECT_NEAR(h.Chart(1).left.minimum, -13.5795, 1e-9);
    // A cell voltage of 4,3 V lifts the cell-voltage axis to 4,73 V; 4,1 V
    // changes nothing.
    data.measureRead[17] = 4100;
    recorder.AddChartPoints();
    EXPECT_DOUBLE_EQ(h.Chart(2).scale.observedMax, 0.0);
    EXPECT_DOUBLE_EQ(h.Chart(2).left.maximum, 4.2);
    data.measureRead[17] = 4300;
    recorder.AddChartPoints();
    EXPECT_DOUBLE_EQ(h.Chart(2).scale.observedMax, 4.3);
    EXPECT_NEAR(h.Chart(2).left.maximum, 4.73, 1e-9);
}

// A recorder on its own panel state and folder, fed with numbered
// measurements: measurement n has the time Start() + n * 500 ms and the pack
// voltage n mV.
struct LogBench {
    QTemporaryDir dir;
    TBmsData data;
    TKmuPanelState state;
    TBmsRecorder recorder{data};
    int count = 0;
    explicit LogBench(uint16_t cells = 8, uint32_t mask = 0x1FFF) {
        FillPack(data, cells);
        BmsBindData(data, &state);
        state.logging.active.mask = mask;
        recorder.Log().SetFolder(dir.filePath("Logs"));
        recorder.now = [this] { return TimeOf(count); };
    }
    QDateTime TimeOf(int n) const { return Start().addMSecs(qint64(n) * 500); }
    void Measure(int times, uint32_t limit) {
        state.logging.active.limit = limit;
        for (int i = 0; i < times; ++i) {
            ++count;
            Set32(data, 9, uint32_t(count));
            recorder.LogMeasurement();
        }
    }
    QByteArray LineOf(int n) {
        Set32(data, 9, uint32_t(n));
        return recorder.BuildLogLine(TimeOf(n), state.logging.active.mask);
    }
    QByteArray Expected(int first, int last) {
        QByteArray bytes = recorder.BuildLogHeader();
        for (int n = first; n <= last; ++n) bytes += LineOf(n);
        Set32(data, 9, uint32_t(count));
        return bytes;
    }
    // The file once the log's writer has done what it was given.
    QByteArray File() {
        recorder.Log().WaitForWriter();
        return ReadAll(recorder.Log().FileName());
    }
};

TEST(BmsRecorderTest, WithoutAColumnThereIsNoRunNoListNoFile) {
    LogBench b(8, 0);
    b.Measure(1500, 0);
    b.recorder.StopLogging();
    b.recorder.Log().WaitForWriter();
    EXPECT_FALSE(b.recorder.Log().Running());
    EXPECT_EQ(b.state.logLineCount, 0u);
    EXPECT_EQ(b.state.logFlags & kKmuLogRunStarted, 0);
    EXPECT_FALSE(QFileInfo::exists(b.dir.filePath("Logs")));
    // Bits above the thirteen columns are no column either.
    b.state.logging.active.mask = 0xE000;
    b.Measure(10, 0);
    EXPECT_FALSE(b.recorder.Log().Running());
}

TEST(BmsRecorderTest, TheFileHoldsWhatTheLimitSaysAfterThePortCloses) {
    struct Case {
        uint32_t limit;
        int measurements;
        int first, last;   // lines in the file at the end
    };
    const Case cases[] = {
        {0, 2500, 1, 2500},
        {1000, 2500, 1501, 2500},
        {16000, 20000, 4001, 20000},
        // A limit beyond the list's 16000 lines is the list.
        {50000, 17000, 1001, 17000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        LogBench b(2, 0x0001);
        b.Measure(c.measurements, c.limit);
        EXPECT_EQ(b.state.logLineCount, std::min<uint32_t>(uint32_t(c.measurements), 16000u));
        EXPECT_NE(b.state.logFlags & kKmuLogRunStarted, 0);
        b.recorder.StopLogging();
        b.recorder.Log().WaitForWriter();
        EXPECT_EQ(b.File(), b.Expected(c.first, c.last));
        EXPECT_EQ(b.state.logLineCount, 0u);
        EXPECT_EQ(b.state.logNewLineCount, 0u);
        EXPECT_EQ(b.state.logFlags & kKmuLogRunStarted, 0);
        EXPECT_EQ(b.recorder.Log().FileName(), b.dir.filePath("Logs/BMS_2024_05_17_09_03_41.csv"));
    }
}

TEST(BmsRecorderTest, AppendedBatchesAndRewritesAsTheyHappen) {
    LogBench b(2, 0x0001);
    b.Measure(999, 0);
    EXPECT_FALSE(QFileInfo::exists(b.recorder.Log().FileName()));
    b.Measure(1001, 0);
    EXPECT_EQ(b.File(), b.Expected(1, 2000));
    EXPECT_EQ(b.state.logNewLineCount, 0u);

    LogBench r(2, 0x0001);
    r.Measure(2000, 1000);
    EXPECT_EQ(r.File(), r.Expected(1001, 2000));
}

// The header is built when the file gets it: a cell count that changes
// during a run makes later lines longer, and the header stays as written
// until a limited log rewrites the file.
TEST(BmsRecorderTest, ACellCountChangedDuringARunLeavesTheHeader) {
    LogBench b(1, 0x0400);
    b.Measure(1000, 0);
    const QByteArray firstHeader = QByteArray(kSingleHeader) + CellHeaders(1) + "\r\n";
    ASSERT_TRUE(b.File().startsWith(firstHeader));
    b.data.measureRead[kBmsMeasureDesignCellNumber] = 3;
    b.Measure(1, 0);
    b.recorder.StopLogging();
    b.recorder.Log().WaitForWriter();
    const QByteArray file = b.File();
    EXPECT_TRUE(file.startsWith(firstHeader));
    EXPECT_TRUE(file.endsWith(";;;;;;;;;;3,300;;;3,301;;;3,302;;;\r\n")) << file.right(60).constData();
}

// Faults of a log that cannot be written: the list stays at 16000 lines,
// a failed append followed by a good one neither loses nor repeats a line.
TEST(BmsRecorderTest, AFailingFileNeitherGrowsTheListNorLosesOrRepeatsLines) {
    LogBench b(2, 0x0001);
    b.recorder.Log().SetDelays(DeviceLogFile::kFlushDelayMs, 0);
    b.recorder.Log().SetFailureReport([](const QString&) {});
    {
        HookGuard hook([](TFileStep step) { return step == TFileStep::Write; });
        b.Measure(1000, 0);
        EXPECT_EQ(b.state.logNewLineCount, 1000u);
        b.Measure(5, 0);
        EXPECT_EQ(b.state.logNewLineCount, 1005u);
        b.recorder.Log().WaitForWriter();
    }
    b.Measure(1, 0);
    b.recorder.Log().WaitForWriter();
    EXPECT_EQ(b.state.logNewLineCount, 0u);
    EXPECT_EQ(b.File(), b.Expected(1, 1006));

    // A limited log that cannot be rewritten for longer than its list.
    LogBench r(2, 0x0001);
    r.recorder.Log().SetDelays(DeviceLogFile::kFlushDelayMs, 0);
    r.recorder.Log().SetFailureReport([](const QString&) {});
    {
        HookGuard hook([](TFileStep step) { return step == TFileStep::Create; });
        r.Measure(16500, 16000);
        EXPECT_EQ(r.recorder.Log().Lines(), 16000u);
        EXPECT_EQ(r.state.logLineCount, 16000u);
        r.recorder.StopLogging();
        r.recorder.Log().WaitForWriter();
        EXPECT_TRUE(r.recorder.Log().Running());
    }
    r.recorder.StopLogging();
    r.recorder.Log().WaitForWriter();
    EXPECT_EQ(r.File(), r.Expected(501, 16500));
}

TEST(BmsRecorderTest, ALaterRunNeverTakesAnEarlierRunsFile) {
    LogBench b(2, 0x0001);
    b.Measure(3, 0);
    b.recorder.StopLogging();
    b.recorder.Log().WaitForWriter();
    const QString first = b.recorder.Log().FileName();
    b.count = 0;   // the next run starts within the same second
    b.Measure(2, 0);
    b.recorder.StopLogging();
    b.recorder.Log().WaitForWriter();
    EXPECT_EQ(b.recorder.Log().FileName(), b.dir.filePath("Logs/BMS_2024_05_17_09_03_41_2.csv"));
    EXPECT_EQ(ReadAll(first), b.Expected(1, 3));
    EXPECT_EQ(b.File(), b.Expected(1, 2));
}

TEST(BmsRecorderTest, TheLimitFromTheProgramSettingsIsBoundedToTheList) {
    TRegisterMapRef map;
    TDispatchServices services;
    TBmsBundle bundle(map, services);
    struct Case {
        uint32_t given, taken;
    };
    for (const Case c : {Case{0, 0}, Case{1000, 1000}, Case{16000, 16000}, Case{16001, 16000}, Case{0xFFFFFFFF, 16000}}) {
        bundle.SetLogging({0x1FFF, c.given});
        EXPECT_EQ(bundle.panel.logging.active.limit, c.taken) << c.given;
        EXPECT_EQ(bundle.Logging().logLimit, c.taken) << c.given;
    }
}

// The slot handler feeds the history and the log with every reply to a read
// of the measurement block with no panel at all (a time-out adds nothing:
// the image still holds the last reply's values), and writes the last lines
// when the port closes.
TEST(BmsRecorderTest, TheSlotFeedsTheDeviceWithoutAPanelAndStopsAtPortClose) {
    test::TDeviceFixture<test::TBmsUnit> bus;
    QTemporaryDir dir;
    TBmsRecorder& recorder = bus.slot->Recorder();
    recorder.Log().SetFolder(dir.filePath("Logs"));
    int n = 0;
    recorder.now = [&] { return Start().addMSecs(qint64(n) * 250); };
    // The first round brings the measurement and cell blocks: from then on
    // every measurement reply is a line.
    test::ReadWhole(bus.Map(), *bus.slot, {kBmsMeasure, kBmsCellVoltage, kBmsCellTemp, kBmsCellStatus});
    EXPECT_EQ(bus.panel.logLineCount, 0u) << "the cell blocks came after the measurement";
    FillPack(bus.data, 8);
    bus.panel.logging.active.mask = 0x1FFF;
    bus.panel.logging.active.limit = 0;
    TDeviceRegisterMap& map = bus.Map();
    map.transactionKind = kTransRead;
    QByteArray expected;
    for (n = 0; n < 5; ++n) {
        map.currentBlock = kBmsMeasure;
        map.exchange.exceptionCode = 0;
        bus.slot->ReadDone(map, true);
        expected += recorder.BuildLogLine(Start().addMSecs(qint64(n) * 250), 0x1FFF);
        // A time-out, an exception reply and reads of other blocks add nothing.
        bus.slot->ReadDone(map, false);
        map.exchange.exceptionCode = 2;
        bus.slot->ReadDone(map, true);
        map.exchange.exceptionCode = 0;
        map.currentBlock = kBmsCellVoltage;
        bus.slot->ReadDone(map, true);
    }
    EXPECT_EQ(recorder.History().Chart(3).series[3].Size(), 5u);
    EXPECT_EQ(bus.panel.logLineCount, 5u);
    EXPECT_FALSE(QFileInfo::exists(recorder.Log().FileName()));
    bus.slot->PortClosed();
    recorder.Log().WaitForWriter();
    EXPECT_EQ(ReadAll(recorder.Log().FileName()), recorder.BuildLogHeader() + expected);
    EXPECT_EQ(bus.panel.logLineCount, 0u);
    EXPECT_EQ(bus.panel.logFlags & kKmuLogRunStarted, 0);
    // The history stays for the life of the program.
    EXPECT_EQ(recorder.History().Chart(0).series[0].Size(), 5u);
}

}  // namespace
}  // namespace kelvora
