// The UPS settings pages on the simulated line: after a whole pass of the
// polling, "Прочитать" shows the simulated UPS's settings with the limits it
// reports, and the pages are photographed for the documentation
// (KELVORA_SHOT_DIR names the folder; a scratch folder otherwise).
#include <QCheckBox>
#include <QDir>
#include <QRadioButton>
#include <QTabBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "devices/ups/ui/upssettings.h"
#include "ui/numberedit.h"
#include "ui/updown.h"
#include "upslinefixture.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::UpsLine;

template <class T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST_F(UpsLine, SettingsPagesShowTheSimulatedUpsAfterReceive) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    // At the size the panel opens with.
    form->show();
    OpenAndWaitForAPass();
    // Every settings register and both limit blocks have come.
    ASSERT_TRUE(test::WaitUntil([&] { return data.sdsMaxRead[16] != 0 && data.sdpRead[2] != 0; }, 15s));
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            form->tbtnSettingsReceiveClick();
            return form->SettingsFilled();
        },
        15s));
    Child<QToolButton>(*form, "tbtnDeviceSettings")->click();

    // The simulated UPS: an AGM battery of 200 A*h, 230 V inverter within
    // 200..240 V, the type flags 0x0117 (GEL, AGM, FLOODED).
    EXPECT_EQ(Child<TNumberEdit>(*form, "eSetInverterVoltage")->text(), "230,00");
    EXPECT_EQ(Child<TUpDown>(*form, "udSetInverterVoltage")->Minimum(), 20000);
    EXPECT_EQ(Child<TUpDown>(*form, "udSetInverterVoltage")->Maximum(), 24000);
    EXPECT_TRUE(Child<QRadioButton>(*form, "rbtnSetBattTypeAgm")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(*form, "rbtnSetBattTypeFlo")->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(*form, "rbtnSetBattTypeULi")->isEnabled());
    EXPECT_EQ(Child<TNumberEdit>(*form, "eSetCapacityBatt")->text(), "200");
    auto* tabs = Child<QTabBar>(*form, "tcSettingsStage");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Постоянный ток");
    EXPECT_TRUE(Child<QCheckBox>(*form, "chbSetControlModeChargerAllowed")->isChecked());
    EXPECT_EQ(Child<TNumberEdit>(*form, "eSetRs485Addr")->text(), QString::number(data.sdsRsRead[0]));

    struct TShot {
        int sheet;
        const char* file;
        const char* scroll;   // the sheet's scroll area, scrolled to show...
        const char* shown;    // ...this control
    };
    const TShot shots[] = {{4, "ups-settings-stages.png", "tsDeviceSettings4Scroll", "pnlSettingsStage"},
                           {0, "ups-settings-switches.png", nullptr, nullptr}};
    auto* sheets = Child<QTabWidget>(*form, "pcDeviceSettings");
    for (const TShot& shot : shots) {
        sheets->setCurrentIndex(shot.sheet);
        test::SpinFor(300ms);
        if (shot.scroll) {
            Child<QScrollArea>(*form, shot.scroll)->ensureWidgetVisible(Child<QWidget>(*form, shot.shown), 0, 8);
            test::SpinFor(100ms);
        }
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace kelvora
