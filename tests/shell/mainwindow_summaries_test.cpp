// The summary boxes of the main window: the texts of their values, the link
// icons and the colours that mark an unavailable device.
#include <cstring>
#include <memory>
#include <utility>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "shell/apprecords.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "shell/summaries.h"
#include "ui/linkicon.h"

namespace kelvora {
namespace {

void SetS32(TFerrantData& data, uint16_t secondWord, int32_t value) {
    // A 32-bit value sits in the slots of its pair as one host-order integer.
    std::memcpy(&data.readMeasure[secondWord - 1u], &value, sizeof value);
}

TEST(SummaryTexts, ChargerValuesWithTheirDescriptorsDecimals) {
    struct TCase { int32_t voltage, current; const char* voltageText; const char* currentText; };
    const TCase cases[] = {
        {26416, 1959, "26,416", "19,59"},
        {-1234, -5, "-1,234", "-0,05"},
        {0, 0, "0,000", "0,00"},
    };
    for (const TCase& c : cases) {
        TFerrantData data;
        SetS32(data, ferrant::kBatteryVoltage, c.voltage);
        SetS32(data, ferrant::kChargeCurrent, c.current);
        EXPECT_EQ(ChrgNetBatteryVoltageText(data), c.voltageText);
        EXPECT_EQ(ChrgNetBatteryCurrentText(data), c.currentText);
    }
}

TEST(SummaryTexts, InverterValuesStatesAndSwitch) {
    TVk5170Data data;
    data.measure[kVk5170InputAcVoltage] = 23015;
    data.measure[kVk5170OutputAcVoltage] = 22000;
    data.measure[kVk5170BatteryVoltage] = 2661;
    data.measure[kVk5170OutputAcPower] = 1234;
    EXPECT_EQ(DcacBoxMeasurementText(data, kVk5170InputAcVoltage), "230,15 В");
    EXPECT_EQ(DcacBoxMeasurementText(data, kVk5170OutputAcVoltage), "220,00 В");
    EXPECT_EQ(DcacBoxMeasurementText(data, kVk5170BatteryVoltage), "26,61 В");
    EXPECT_EQ(DcacBoxMeasurementText(data, kVk5170OutputAcPower), "1234 Вт");
    const char* states[] = {"Отключен", "Трансляция сети", "Работа от АБ", "Не понял"};
    for (uint16_t state = 0; state < 4; ++state) {
        data.measure[kVk5170OperatingState] = state;
        EXPECT_EQ(DcacBoxStateText(data), states[state]);
    }
    for (uint16_t state : {4, 7, 0xFFFF}) {
        data.measure[kVk5170OperatingState] = state;
        EXPECT_EQ(DcacBoxStateText(data), "Не понял") << state;
        EXPECT_EQ(data.measure[kVk5170OperatingState], state) << "the read image keeps what the device sent";
    }
    data.info[kVk5170RegStatus] = 0x0008;
    EXPECT_TRUE(DcacBoxSwitchedOn(data));
    data.info[kVk5170RegStatus] = 0xFFF7;
    EXPECT_FALSE(DcacBoxSwitchedOn(data));
}

class SummaryBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        app = StartUp();
    }
    void TearDown() override {
        app.reset();
        qunsetenv("KELVORA_DIR");
    }
    template <class T>
    T* Find(const char* name) {
        T* w = app->FormGeneral->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Icon(const char* name) { return Find<TLinkIcon>(name)->PictureName(); }
    QColor Base(const char* name) { return Find<QLineEdit>(name)->palette().color(QPalette::Base); }

    QTemporaryDir dir;
    std::unique_ptr<TKelvora> app;
};

// Grey before the port opens, red when it opens, green after the decode that
// brought the link; the link-changed byte decides when the icon changes.
TEST_F(SummaryBoxes, LinkIconsAndUnavailableColours) {
    TFormGeneral& form = *app->FormGeneral;
    TApplicationRecords& r = app->records;
    EXPECT_EQ(Icon("imgChrgNetPgModbus"), "24_24_MODBUS_GREY");
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_GREY");
    Bundle<TFerrantBundle>(r).panel.linkChanged = 1;
    Bundle<TVk5170Bundle>(r).panel.linkChanged = 1;
    form.SetChrgNetUnavailable();
    form.SetDcacBoxUnavailable();
    EXPECT_EQ(Icon("imgChrgNetPgModbus"), "24_24_MODBUS_RED");
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_RED");
    EXPECT_EQ(Bundle<TFerrantBundle>(r).panel.linkChanged, 0);
    EXPECT_EQ(Bundle<TVk5170Bundle>(r).panel.linkChanged, 0);
    EXPECT_TRUE(Bundle<TFerrantBundle>(r).data.flags & kDataUnavailable);

    // The device answers: the unit clears the bit and sets the link-changed byte.
    Bundle<TFerrantBundle>(r).data.flags = 0;
    form.ShowChrgNetLinkState();
    EXPECT_EQ(Icon("imgChrgNetPgModbus"), "24_24_MODBUS_RED") << "no change noted: the icon stays";
    Bundle<TFerrantBundle>(r).panel.linkChanged = 1;
    form.ShowChrgNetLinkState();
    EXPECT_EQ(Icon("imgChrgNetPgModbus"), "24_24_MODBUS_GREEN");
    Bundle<TVk5170Bundle>(r).data.flags = 0;
    Bundle<TVk5170Bundle>(r).panel.linkChanged = 1;
    form.ShowDcacBoxLinkState();
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_GREEN");

    // Values, then the link lost: red edits, the last values stay.
    SetS32(Bundle<TFerrantBundle>(r).data, ferrant::kBatteryVoltage, 26416);
    Bundle<TVk5170Bundle>(r).data.measure[kVk5170OutputAcPower] = 900;
    Bundle<TVk5170Bundle>(r).data.measure[kVk5170OperatingState] = 2;
    SetBlockArrived(*r.link.deviceTable.maps[kFerrantProfile.slot], kFerrantMeasure);
    form.ShowChrgNetMeasurements();
    form.ShowDcacBoxMeasurements();
    form.ShowDcacBoxStateText();
    form.ColorChrgNetMeasurements();
    form.ColorDcacBoxMeasurements();
    form.ColorDcacBoxStateText();
    EXPECT_NE(Base("eChrgNetValueVoltageBatt"), QColor(clRed));
    Bundle<TFerrantBundle>(r).data.flags = kDataUnavailable;
    Bundle<TVk5170Bundle>(r).data.flags = kDataUnavailable;
    form.ColorChrgNetMeasurements();
    form.ColorDcacBoxMeasurements();
    form.ColorDcacBoxStateText();
    for (const char* edit : {"eChrgNetValueVoltageBatt", "eChrgNetValueCurrentBatt", "eDcacBoxOperatingState",
                             "eDcacBoxInputAcVoltage", "eDcacBoxBatteryVoltage", "eDcacBoxOutputAcVoltage",
                             "eDcacBoxOutputAcPowerApparent"})
        EXPECT_EQ(Base(edit), QColor(clRed)) << edit;
    EXPECT_EQ(Find<QLineEdit>("eChrgNetValueVoltageBatt")->text(), "26,416");
    EXPECT_EQ(Find<QLineEdit>("eDcacBoxOutputAcPowerApparent")->text(), "900 Вт");
    EXPECT_EQ(Find<QLineEdit>("eDcacBoxOperatingState")->text(), "Работа от АБ");

    // The on/off button follows bit 3 of register 0x0007.
    Bundle<TVk5170Bundle>(r).data.info[kVk5170RegStatus] = 0x0008;
    form.ShowDcacBoxOnOffCaption();
    EXPECT_EQ(Find<QPushButton>("btnDcacBoxOnOff")->text(), "Выключить");
    Bundle<TVk5170Bundle>(r).data.info[kVk5170RegStatus] = 0;
    form.ShowDcacBoxOnOffCaption();
    EXPECT_EQ(Find<QPushButton>("btnDcacBoxOnOff")->text(), "Включить");
}

// The charger answers (its link is green) but its measurement block has not
// arrived in this run: its values stay marked as not live until it has.
TEST_F(SummaryBoxes, ChargerValuesAreNotLiveBeforeTheirBlockArrivedInThisRun) {
    TFormGeneral& form = *app->FormGeneral;
    TApplicationRecords& r = app->records;
    TDeviceRegisterMap& map = *r.link.deviceTable.maps[kFerrantProfile.slot];
    Bundle<TFerrantBundle>(r).data.flags = 0;
    ForgetArrivals(map);
    form.ColorChrgNetMeasurements();
    EXPECT_EQ(Base("eChrgNetValueVoltageBatt"), QColor(clRed));
    EXPECT_EQ(Base("eChrgNetValueCurrentBatt"), QColor(clRed));
    SetBlockArrived(map, kFerrantMeasure);
    form.ColorChrgNetMeasurements();
    EXPECT_NE(Base("eChrgNetValueVoltageBatt"), QColor(clRed));
    EXPECT_NE(Base("eChrgNetValueCurrentBatt"), QColor(clRed));
    ForgetArrivals(map);
    form.ColorChrgNetMeasurements();
    EXPECT_EQ(Base("eChrgNetValueVoltageBatt"), QColor(clRed));
}

// The inverter as the charger: answering but without its measurement block
// of this run, its values are not live. While the firmware loader holds its
// slot it is not polled: however its loader answers, the link icon is grey
// and the values are not live; after the slot is given back the icon follows
// the next read, the values their block's next arrival.
TEST_F(SummaryBoxes, InverterIsNotLiveBeforeItsBlockArrivedNorWhileTheLoaderHoldsItsSlot) {
    TApplicationRecords& r = app->records;
    TDeviceRegisterMap& map = *r.link.deviceTable.maps[kVk5170Profile.slot];
    TVk5170Bundle& inverter = Bundle<TVk5170Bundle>(r);
    const auto step = std::exchange(inverter.slot.bootLoaderStep, {});
    const char* const values[] = {"eDcacBoxOperatingState", "eDcacBoxInputAcVoltage", "eDcacBoxBatteryVoltage",
                                  "eDcacBoxOutputAcVoltage", "eDcacBoxOutputAcPowerApparent"};
    auto expectRed = [&](bool red, const char* when) {
        for (const char* edit : values) EXPECT_EQ(Base(edit) == QColor(clRed), red) << edit << ": " << when;
    };
    auto read = [&](uint16_t block) {
        map.currentBlock = block;
        map.transactionKind = kTransRead;
        map.exchange.exceptionCode = 0;
        inverter.slot.ReadDone(map, true);
    };
    // The port opens: red link, nothing live.
    app->FormGeneral->SetDcacBoxUnavailable();
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_RED");
    expectRed(true, "the port opened");
    // It answers after the port opened.
    map.exchange.flags &= uint8_t(~kExchNoLink);
    inverter.data.flags = kDataUnavailable;
    ForgetArrivals(map);
    read(kVk5170Info);
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_GREEN");
    expectRed(true, "nothing of the measurement block arrived");
    SetBlockArrived(map, kVk5170Measure);
    read(kVk5170Measure);
    expectRed(false, "the measurement block arrived");

    // The loader takes the slot and its first step is answered.
    ASSERT_TRUE(Vk5170SuspendPolling(&map));
    EXPECT_FALSE(BlockArrived(map, kVk5170Measure));
    map.currentBlock = kBootLoaderBlock;
    map.transactionKind = kTransSpecial;
    inverter.slot.BootLoaderStepDone(map, true);
    EXPECT_FALSE(inverter.data.flags & kDataUnavailable) << "the loader answers";
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_GREY");
    expectRed(true, "the loader holds the slot");
    inverter.slot.BootLoaderStepDone(map, true);
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_GREY");

    // Given back: the next read shows the link, the values wait for their block.
    ASSERT_TRUE(Vk5170ResumePolling(&map));
    inverter.panel.linkChanged = 0;
    read(kVk5170Info);
    EXPECT_EQ(Icon("imgDcacBoxPgModbus"), "24_24_MODBUS_GREEN");
    expectRed(true, "polled again, the measurement block not yet arrived");
    SetBlockArrived(map, kVk5170Measure);
    read(kVk5170Measure);
    expectRed(false, "the measurement block arrived again");
    inverter.slot.bootLoaderStep = step;
}

}  // namespace
}  // namespace kelvora
