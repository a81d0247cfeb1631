// The inverter panel across the boundaries of a run on the simulated line:
// the port closed and opened again, and the inverter silent for a while and
// answering again. What was read before such a boundary is never sent: an
// unedited RS-485 block waits for this run's values, the charging current
// read before waits to be read again; the log and the charts go on only
// with replies of this run.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <atomic>
#include <map>
#include <thread>

#include "dcacboxlinefixture.h"
#include "devices/inverter/vk5170texts.h"
#include "devsim/simdevice.h"
#include "ui/devicepanel.h"

namespace kelvora {
namespace {

using test::DcacBoxLine;
using test::WaitUntil;
using namespace std::chrono_literals;

class DcacBoxRun : public DcacBoxLine {
protected:
    void SetUp() override {
        DcacBoxLine::SetUp();
        link->portSettings.timeWait = 400000;
        // The inverter refuses reads of its RS-485 block while told to
        // (exception 02): the block then never arrives in the run.
        test::RefuseReadsWhile(*device, [this](uint16_t first) { return refuseLinkReads.load() && first == 0x2000; });
    }
    void Click(const char* name) { form->findChild<QToolButton*>(QString::fromLatin1(name))->click(); }
    void Press(const char* name) { form->findChild<QPushButton*>(QString::fromLatin1(name))->click(); }
    bool Whole(uint16_t block) { return BlockArrived(Map(), block); }
    // Write frames (function 0x10) from request `from` on whose first
    // register lies in first..last.
    std::vector<std::string> WritesIn(size_t from, uint16_t first, uint16_t last) const {
        std::vector<std::string> w;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k) {
            const auto& b = requests[k].bytes;
            if (b.size() < 4 || b[1] != 0x10) continue;
            const uint16_t reg = uint16_t(b[2] << 8 | b[3]);
            if (reg >= first && reg <= last) w.push_back(test::Hex(b));
        }
        return w;
    }

    std::atomic<bool> refuseLinkReads{false};
};

// The first run: the inverter reports line settings 2, 0x0001 and a charging
// current of 17.00 A; the panel receives them and reads the charging values.
// The second run: it reports 4, 0x0000 and 23.00 A. Until its RS-485 block
// arrived, Send writes the settings and says the line settings were not
// read; the charging current read in the first run is not sent.
TEST_F(DcacBoxRun, AfterAReopenNothingOfTheEarlierRunIsSent) {
    ASSERT_TRUE(device->SetRegisters(0x2000, {kAddress, 2, 0x0001}));
    ASSERT_TRUE(device->SetRegister(0x3600 + kVk5170WordChargingCurrent, 1700));
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] {
        return Whole(kVk5170Config) && Whole(kVk5170Link) && Whole(kVk5170ConfigMin) && Whole(kVk5170ConfigMax);
    }, 10s));
    Click("tbtnDeviceSettings");
    Click("tbtnSettingsReceive");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_EQ(data.linkEdit, (std::array<uint16_t, 3>{kAddress, 2, 0x0001}));
    Press("btnSetCommandGetChargingValue");
    ASSERT_TRUE(asked.empty()) << asked.front();
    ASSERT_EQ(panelState.chargingCurrent, 1700);

    // The second run: new values on the device, its RS-485 block refused.
    ASSERT_TRUE(device->SetRegisters(0x2000, {kAddress, 4, 0x0000}));
    ASSERT_TRUE(device->SetRegister(0x3600 + kVk5170WordChargingCurrent, 2300));
    refuseLinkReads = true;
    Reopen();
    ASSERT_TRUE(WaitUntil([&] {
        return !Vk5170Unavailable(data) && Whole(kVk5170Config) && Whole(kVk5170ConfigMin) &&
               Whole(kVk5170ConfigMax) && Whole(kVk5170Info);
    }, 10s));
    EXPECT_FALSE(Whole(kVk5170Link));

    // "Установить ток заряда" with the value of the first run: refused.
    const size_t before = line->Requests().size();
    Press("btnSetCommandChargingCurrent");
    EXPECT_EQ(asked, std::vector<std::string>{kDcacChargingNotRead});
    asked.clear();

    // Send: the settings go out, the RS-485 block does not.
    Click("tbtnSettingsSend");
    EXPECT_EQ(asked, std::vector<std::string>{kSettingsLinkNotRead.toStdString()});
    asked.clear();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(RegisterMapLock());
        return !(Map().blocks[kVk5170Config].flags & kBlockWritePending);
    }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() > before + kVk5170ConfigCount + 10; }, 10s));
    EXPECT_EQ(WritesIn(before, 0x3600, 0x363F).size(), size_t(kVk5170ConfigCount));
    EXPECT_EQ(WritesIn(before, 0x2000, 0x2002), std::vector<std::string>{}) << "no line settings of the first run";
    EXPECT_EQ(WritesIn(before, 0x0000, 0x000C), std::vector<std::string>{}) << "no command 9 with 17.00 A";

    // The RS-485 block arrives: Send writes the device's values of this run.
    refuseLinkReads = false;
    ASSERT_TRUE(WaitUntil([&] { return Whole(kVk5170Link); }, 10s));
    const size_t second = line->Requests().size();
    Click("tbtnSettingsSend");
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return WritesIn(second, 0x2000, 0x2002).size() == 3; }, 30s));
    const uint8_t a = kAddress;
    EXPECT_EQ(WritesIn(second, 0x2000, 0x2002),
              (std::vector<std::string>{
                  test::Hex(test::WithCrc(test::Bytes({a, 0x10, 0x20, 0x00, 0x00, 0x01, 0x02, 0x00, a}))),
                  test::Hex(test::WithCrc(test::Bytes({a, 0x10, 0x20, 0x01, 0x00, 0x01, 0x02, 0x00, 0x04}))),
                  test::Hex(test::WithCrc(test::Bytes({a, 0x10, 0x20, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00})))}));

    // The page's settings (17.00 A of the first run) were sent; the device
    // is set to 23.00 A again. The charging values read again in this run
    // go out: command 9 with 23.00 A.
    ASSERT_TRUE(device->SetRegister(0x3600 + kVk5170WordChargingCurrent, 2300));
    ASSERT_TRUE(WaitUntil([&] { return data.config[kVk5170WordChargingCurrent] == 2300; }, 10s));
    Press("btnSetCommandGetChargingValue");
    EXPECT_EQ(panelState.chargingCurrent, 2300);
    const size_t third = line->Requests().size();
    Press("btnSetCommandChargingCurrent");
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WaitUntil([&] { return WritesIn(third, 0x0000, 0x000C).size() >= 1; }, 10s));
    std::map<uint16_t, uint16_t> w;
    const auto requests = line->Requests();
    for (size_t k = third; k < requests.size(); ++k) {
        const auto& b = requests[k].bytes;
        if (b.size() < 9 || b[1] != 0x10 || b[2] != 0x00) continue;
        const uint16_t first = b[3];
        const uint16_t count = uint16_t(b[4] << 8 | b[5]);
        for (uint16_t i = 0; i < count && size_t(8 + 2 * i) < b.size(); ++i)
            w[uint16_t(first + i)] = uint16_t(b[7 + 2 * i] << 8 | b[8 + 2 * i]);
    }
    EXPECT_EQ(w[kVk5170RegCommand], 9);
    EXPECT_EQ(w[kVk5170RegCommandParam - 1] | w[kVk5170RegCommandParam], 2300);
}

// The inverter is silent long enough to be declared unavailable and then
// answers again: no log line and no chart point while it is silent, and
// those after it came back carry its new readings.
TEST_F(DcacBoxRun, AfterALostLinkTheLogGoesOnWithTheNewReadings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form->Log().SetFolder(dir.path());
    panelState.logging.active.mask = 0xFFFFFFFF;
    panelState.logging.active.limit = 0;
    // The battery voltage is held still (no live wave): 26.00 V, then 25.10 V.
    device->SetReadHook([](devsim::SimDevice&, uint16_t, uint16_t) {});
    ASSERT_TRUE(device->SetRegister(0x0700 + kVk5170BatteryVoltage, 2600));
    OpenAndWaitForAPass();
    const auto points = [&] { return form->Recorder().History().Chart(3).series[0].Size(); };
    ASSERT_TRUE(WaitUntil([&] { return points() >= 3; }, 10s));
    line->SetFault(kAddress, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return Vk5170Unavailable(data); }, 10s));
    const size_t silent = points();
    ASSERT_TRUE(device->SetRegister(0x0700 + kVk5170BatteryVoltage, 2510));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(points(), silent) << "nothing recorded while the inverter is silent";
    line->ClearFault(kAddress);
    ASSERT_TRUE(WaitUntil([&] { return points() >= silent + 3; }, 10s));
    StopPort();
    form->Log().WaitForWriter();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(dir.path()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(size_t(lines.size()), silent + 3 + 2);
    const QList<QByteArray> header = lines[0].split(';');
    const qsizetype column = header.indexOf("Battery_Voltage");
    ASSERT_GE(column, 0) << lines[0].toStdString();
    const QByteArray first = lines[1].split(';').value(column);
    const QByteArray after = lines[qsizetype(silent) + 1].split(';').value(column);
    EXPECT_TRUE(first.startsWith("26")) << first.toStdString();
    EXPECT_TRUE(after.startsWith("25")) << after.toStdString();
    for (size_t k = 1; k < size_t(lines.size()) - 1; ++k)
        EXPECT_EQ(lines[qsizetype(k)].split(';').value(column), k <= silent ? first : after) << "line " << k;
}

}  // namespace
}  // namespace kelvora
