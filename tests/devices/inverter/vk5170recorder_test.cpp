// The inverter's measurement history and CSV log, fed by its slot handler
// with every measurement reply (no panel needed): the header and lines byte
// for byte with the regional settings pinned, the scaling of every channel
// by its descriptor, the channel mask, the size-limit rewrite, the last lines
// written when the port closes, and the points of the five charts with their
// value-axis rules.
#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170recorder.h"
#include "devices/inverter/vk5170slot.h"
#include "testutil.h"

namespace kelvora {
namespace {

const QByteArray kHeader =
    "DateTime;Input_AC_Voltage;Input_AC_Current;Input_AC_Frequency;Input_AC_Power_Apparent;"
    "Inverter_AC_Voltage;Inverter_AC_Current;Inverter_AC_Frequency;Inverter_AC_Power_Apparent;"
    "Output_AC_Voltage;Output_AC_Current;Output_AC_Frequency;Output_AC_Power_Apparent;"
    "Inverter_Temperature;Battery_Temperature;Battery_Voltage;Battery_Current;Output_Load_Percent;"
    "Charge_State;Operating_State;Safety_Status0;Safety_Status1;Relay_Status;Charging_Current;"
    "Charging_Voltage;Inverter_State;\r\n";

// The default locale for the life of a test (the test main pins Russian).
class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

class Vk5170Recording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(UnitCreate(kVk5170Profile, map, 3));
        Vk5170BindData(data, &state);
        Recorder().Log().SetFolder(dir.filePath(QStringLiteral("Logs")));
        Recorder().now = [this] { return time; };
    }
    void TearDown() override { Vk5170Destroy(map); }

    TVk5170Recorder& Recorder() { return slot.Recorder(); }
    // The measurement block as the device sent it; words not given are 0.
    void Reply(std::initializer_list<std::pair<uint16_t, uint16_t>> words, bool answered = true,
               uint8_t exception = 0) {
        TRegisterBlock& b = map->blocks[kVk5170Measure];
        for (uint16_t k = 0; k < kVk5170MeasureCount; ++k) {
            b.valuesRead[k] = 0;
            if (answered && exception == 0) BitSet(b.received, k);
        }
        for (const auto& [word, value] : words) b.valuesRead[word] = value;
        map->currentBlock = kVk5170Measure;
        map->transactionKind = kTransRead;
        map->exchange.exceptionCode = exception;
        KeepArrivals(*map, answered);   // the dispatch's arrival record
        slot.ReadDone(*map, answered);
        time = time.addMSecs(1000);
    }
    // The files once the log's writer has done what it was given.
    QStringList Files() {
        Recorder().Log().WaitForWriter();
        return QDir(dir.filePath(QStringLiteral("Logs"))).entryList({QStringLiteral("*.csv")}, QDir::Files);
    }
    QByteArray File(const QString& name) {
        Recorder().Log().WaitForWriter();
        return test::ReadAll(dir.filePath(QStringLiteral("Logs/") + name)); }
    size_t Points(int chart, int series) { return slot.Recorder().History().Chart(size_t(chart)).series[size_t(series)].Size(); }

    QTemporaryDir dir;
    TRegisterMapRef map;
    TVk5170Data data;
    TDcacBoxPanelState state;
    TDispatchServices services;
    TVk5170Slot slot{map, data, services};
    QDateTime time{QDate(2024, 5, 1), QTime(12, 30, 15, 25)};
};

// The example line: bits 0 and 14, 230.12 V in and 26.54 V battery at
// 12:30:15.025 on 1 May 2024: 26 fields, each followed by ";".
TEST_F(Vk5170Recording, HeaderAndLineAreByteExactWithTheLocalePinned) {
    EXPECT_EQ(Recorder().Log().BuildLogHeader(), kHeader);
    data.measure[kVk5170InputAcVoltage] = 23012;
    data.measure[kVk5170BatteryVoltage] = 2654;
    struct Case {
        QLocale locale;
        QByteArray line;
    };
    const Case cases[] = {
        {QLocale::c(), "2024_05_01_12:30.15.25;230.120;;;;;;;;;;;;;;26.540;;;;;;;;;;;\r\n"},
        {QLocale(QLocale::Russian, QLocale::Russia), "2024_05_01_12:30.15.25;230,120;;;;;;;;;;;;;;26,540;;;;;;;;;;;\r\n"},
    };
    for (const Case& c : cases) {
        LocaleGuard guard(c.locale);
        EXPECT_EQ(Recorder().BuildLogLine(time, 0x4001), c.line)
            << c.locale.name().toStdString();
    }
}

// Every word 0xFF38: -200 where the descriptor is signed, 65336 where not,
// divided by its decimals (2, 1 or 0). The replies go the program's way:
// the slot takes them, the recorder logs them, the port closing writes them.
TEST_F(Vk5170Recording, EveryChannelIsScaledAndSignedByItsDescriptor) {
    state.logging.active.limit = 0;
    state.logging.active.mask = kVk5170LogChannels;
    Reply({{0, 0xFF38},  {1, 0xFF38},  {2, 0xFF38},  {3, 0xFF38},  {4, 0xFF38},  {5, 0xFF38},  {6, 0xFF38},
           {7, 0xFF38},  {8, 0xFF38},  {9, 0xFF38},  {10, 0xFF38}, {11, 0xFF38}, {12, 0xFF38}, {13, 0xFF38},
           {14, 0xFF38}, {15, 0xFF38}, {16, 0xFF38}, {17, 0xFF38}, {18, 0xFF38}, {19, 0xFF38}, {20, 0xFF38},
           {21, 0xFF38}, {22, 0xFF38}, {23, 0xFF38}, {24, 0xFF38}, {25, 0xFF38}});
    // Two telling values alone: a negative battery current (0xFF38, -200,
    // shown -2,000) and an input power of 1200 (shown 1200,000).
    state.logging.active.mask = 0x8008;
    Reply({{kVk5170BatteryCurrent, 0xFF38}, {kVk5170InputAcPower, 1200}});
    slot.PortClosed();
    ASSERT_EQ(Files(), QStringList{QStringLiteral("VK_5170_2024_05_01_12_30_15.csv")});
    EXPECT_EQ(File(Files()[0]), kHeader +
                                    "2024_05_01_12:30.15.25;"
                                    "653,360;-2,000;653,360;65336,000;"
                                    "653,360;-2,000;653,360;65336,000;"
                                    "653,360;-2,000;653,360;65336,000;"
                                    "-20,000;-20,000;653,360;-2,000;65336,000;"
                                    "65336,000;65336,000;65336,000;65336,000;65336,000;653,360;653,360;65336,000;\r\n"
                                    "2024_05_01_12:30.16.25;;;;1200,000;;;;;;;;;;;;-2,000;;;;;;;;;;\r\n");
}

TEST_F(Vk5170Recording, AnEmptyMaskWritesNothingAndCreatesNoFile) {
    state.logging.active.mask = 0;
    for (int i = 0; i < 3; ++i) Reply({{kVk5170InputAcVoltage, 23000}});
    slot.PortClosed();
    Recorder().Log().WaitForWriter();
    EXPECT_FALSE(Recorder().Log().Running());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Logs"))));
    EXPECT_EQ(Points(0, 0), 3u) << "the charts take the points all the same";
    // Bits beyond the 25 channels are no channel either.
    state.logging.active.mask = 0xFE000000;
    Reply({});
    EXPECT_FALSE(Recorder().Log().Running());
}

// Without a limit the lines wait (in the list) and the port closing writes
// them: header and every line, nothing after the last CRLF; the run ends
// and the next one after a new opening takes a new file.
TEST_F(Vk5170Recording, ThePortClosingWritesTheLastLinesAndEndsTheRun) {
    state.logging.active.mask = 0x4001;
    state.logging.active.limit = 0;
    Reply({{kVk5170InputAcVoltage, 23012}, {kVk5170BatteryVoltage, 2654}});
    Reply({{kVk5170InputAcVoltage, 23100}, {kVk5170BatteryVoltage, 2700}});
    EXPECT_TRUE(state.flags & kDcacLogRunning);
    EXPECT_EQ(state.logLines, 2u);
    EXPECT_EQ(state.logNewLines, 2u);
    slot.PortClosed();
    Recorder().Log().WaitForWriter();
    EXPECT_FALSE(state.flags & kDcacLogRunning);
    EXPECT_EQ(state.logLines, 0u);
    EXPECT_EQ(state.logNewLines, 0u);
    ASSERT_EQ(Files(), QStringList{QStringLiteral("VK_5170_2024_05_01_12_30_15.csv")});
    EXPECT_EQ(File(Files()[0]), kHeader +
                                    "2024_05_01_12:30.15.25;230,120;;;;;;;;;;;;;;26,540;;;;;;;;;;;\r\n"
                                    "2024_05_01_12:30.16.25;231,000;;;;;;;;;;;;;;27,000;;;;;;;;;;;\r\n");
    // Closing again writes nothing new.
    slot.PortClosed();
    Recorder().Log().WaitForWriter();
    EXPECT_EQ(Files().size(), 1);

    Reply({{kVk5170InputAcVoltage, 22000}});
    slot.PortClosed();
    Recorder().Log().WaitForWriter();
    ASSERT_EQ(Files().size(), 2);
    EXPECT_EQ(File(QStringLiteral("VK_5170_2024_05_01_12_30_17.csv")),
              kHeader + "2024_05_01_12:30.17.25;220,000;;;;;;;;;;;;;;0,000;;;;;;;;;;;\r\n");
}

// With a limit of 1000 lines the file is written anew with the header and
// the newest 1000 lines after every 1000 new lines, and at the port close.
TEST_F(Vk5170Recording, WithALimitTheFileIsRewrittenWithTheNewestLines) {
    state.logging.active.mask = 0x4000;   // the battery voltage, n / 100 V in reply n
    state.logging.active.limit = 1000;
    time = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    // Line n as the rules of the log form it, reply n at n seconds.
    auto line = [](int n) {
        char text[80];
        std::snprintf(text, sizeof text, "2024_05_01_%02d:%02d.%02d.00;;;;;;;;;;;;;;;%d,%03d;;;;;;;;;;;\r\n",
                      n / 3600, n / 60 % 60, n % 60, n / 100, n % 100 * 10);
        return QByteArray(text);
    };
    auto lines = [&](int first, int last) {
        QByteArray bytes = kHeader;
        for (int n = first; n <= last; ++n) bytes += line(n);
        return bytes;
    };
    for (int n = 0; n < 1000; ++n) Reply({{kVk5170BatteryVoltage, uint16_t(n)}});
    ASSERT_EQ(Files().size(), 1);
    EXPECT_EQ(File(Files()[0]), lines(0, 999)) << "the 1000th line wrote the file";
    EXPECT_EQ(state.logNewLines, 0u);
    for (int n = 1000; n < 1400; ++n) Reply({{kVk5170BatteryVoltage, uint16_t(n)}});
    EXPECT_EQ(File(Files()[0]), lines(0, 999)) << "400 new lines wait";
    EXPECT_EQ(state.logLines, 1400u);
    EXPECT_EQ(state.logNewLines, 400u);
    slot.PortClosed();
    Recorder().Log().WaitForWriter();
    ASSERT_EQ(Files().size(), 1);
    EXPECT_EQ(File(Files()[0]), lines(400, 1399));
}

// A time-out or an exception reply brings no measurements: no point, no line.
TEST_F(Vk5170Recording, OnlyAReplyWithTheMeasurementsAddsPointsAndALine) {
    state.logging.active.mask = kVk5170LogChannels;
    Reply({{kVk5170InputAcVoltage, 23000}});
    Reply({{kVk5170InputAcVoltage, 1}}, false);
    Reply({{kVk5170InputAcVoltage, 2}}, true, 2);
    EXPECT_EQ(Points(0, 0), 1u);
    EXPECT_EQ(state.logLines, 1u);
    EXPECT_EQ(Recorder().History().Chart(0).series[0].Back().y, 230.0);
}

// One reply: a point in each of the eight series, all at the reply's time,
// each from its word scaled by its descriptor.
TEST_F(Vk5170Recording, OneReplyAddsEightPointsAtOneTime) {
    const double t = double(time.toMSecsSinceEpoch());
    Reply({{kVk5170InputAcVoltage, 23012},
           {kVk5170InputAcCurrent, 0xFF38},
           {kVk5170InputAcPower, 1200},
           {kVk5170OutputAcVoltage, 22950},
           {kVk5170OutputAcCurrent, 350},
           {kVk5170OutputAcPower, 800},
           {kVk5170BatteryVoltage, 2654},
           {kVk5170BatteryCurrent, 0xFF9C}});
    struct Case {
        int chart, series;
        double value;
    };
    const Case cases[] = {{0, 0, 230.12}, {0, 1, 229.5}, {1, 0, -2.0},  {1, 1, 3.5},
                          {2, 0, 1200.0}, {2, 1, 800.0}, {3, 0, 26.54}, {4, 0, -1.0}};
    TChartHistory& history = Recorder().History();
    ASSERT_EQ(history.ChartCount(), 5u);
    size_t total = 0;
    for (size_t c = 0; c < history.ChartCount(); ++c)
        for (const auto& series : history.Chart(c).series) total += series.Size();
    EXPECT_EQ(total, 8u);
    for (const Case& c : cases) {
        const TChartPointRing& ring = history.Chart(size_t(c.chart)).series[size_t(c.series)];
        ASSERT_EQ(ring.Size(), 1u) << c.chart << "/" << c.series;
        EXPECT_EQ(ring.Back().x, t);
        EXPECT_DOUBLE_EQ(ring.Back().y, c.value) << c.chart << "/" << c.series;
    }
}

// Default maxima 250, 15, 1000, 35, 10 and minimum 0; a value beyond them
// widens the axis by a tenth, only while it is a new extreme.
TEST_F(Vk5170Recording, TheValueAxesWidenWithNewExtremes) {
    const TChartHistory& history = Recorder().History();
    const double maxima[] = {250.0, 15.0, 1000.0, 35.0, 10.0};
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(history.Chart(c).left.maximum, maxima[c]) << c;
        EXPECT_EQ(history.Chart(c).left.minimum, 0.0) << c;
        EXPECT_TRUE(history.Chart(c).scale.flags & kChartFollow) << c;
        EXPECT_EQ(history.Chart(c).scale.xScale, 1000);
        EXPECT_EQ(history.Chart(c).scale.yScale, 1000);
        EXPECT_DOUBLE_EQ(history.Chart(c).bottom.maximum - history.Chart(c).bottom.minimum, 600000.0) << "ten minutes";
    }
    struct Step {
        uint16_t inputVoltage;   // 0.01 V
        uint16_t batteryCurrent;   // 0.01 A, signed
        double voltageMax, currentMin;
    };
    const Step steps[] = {
        {26000, uint16_t(-500), 286.0, -5.5},
        {25500, uint16_t(-300), 286.0, -5.5},
        {30000, 0, 330.0, -5.5},
    };
    for (const Step& s : steps) {
        Reply({{kVk5170InputAcVoltage, s.inputVoltage}, {kVk5170BatteryCurrent, s.batteryCurrent}});
        EXPECT_NEAR(history.Chart(0).left.maximum, s.voltageMax, 1e-9) << s.inputVoltage;
        EXPECT_EQ(history.Chart(0).left.minimum, 0.0);
        EXPECT_NEAR(history.Chart(4).left.minimum, s.currentMin, 1e-9) << s.batteryCurrent;
        EXPECT_EQ(history.Chart(4).left.maximum, 10.0);
    }
}

}  // namespace
}  // namespace kelvora
