// The frame of every device panel, on a panel with the pages the later
// panels have: an inner page, an alarm-status button without a page of its
// own, no status panels, settings buttons of their own.
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/deviceprofile.h"
#include "testpicture.h"
#include "ui/devicepanel.h"
#include "ui/dialogplacement.h"
#include "ui/statuspanels.h"

namespace kelvora {
namespace {

// The records of a device whose unit takes every command into a list.
struct TTestRecords {
    static constexpr TDeviceProfile kProfile{};
    static constexpr TDeviceSteps kSteps{.command = true};
    TTestRecords(TRegisterMapRef& /*map*/, TDispatchServices& /*services*/) {}
    struct {
        uint8_t flags = 0;
    } data;
    TSlotHandler slot;
    std::vector<std::pair<uint16_t, uint32_t>>* queued = nullptr;
    void Bind() {}
    bool Command(TDeviceRegisterMap& /*map*/, uint16_t code, uint32_t parameter) {
        queued->emplace_back(code, parameter);
        return true;
    }
};

class TTestPanel : public TDevicePanel {
public:
    TTestPanel() : TDevicePanel(QStringLiteral("FormTest"), QStringLiteral("Прибор"), &test::TestPicture, nullptr) {
        static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageInner, kPageSettings,
                                                kPageErrorList, kPageErrorStatus, kPageStat};
        static constexpr TPanelPage kService[] = {kPageTable, kPageInner};
        static constexpr TPanelSettingsButton kServiceSettings[] = {kSettingsDefault};
        BuildToolBar("tbTest", kPages, kService, kServiceSettings);
        BuildTablePage({QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")}, {});
        for (auto [page, name] : {std::pair{kPageGeneral, "pnlGeneral"}, std::pair{kPageInner, "pnlInner"},
                                  std::pair{kPageErrorList, "pnlErrorList"}, std::pair{kPageStat, "pnlStat"}})
            SetPage(page, MakePage(name));
        BuildSettingsPage();
        AddSettingsSheet("tsDeviceSettings0", QStringLiteral("Главные"));
        AddSettingsSheet("tsDeviceSettings1", QStringLiteral("Скрытые"), true);
        MakeLinkIcon("imgLink", Page(kPageGeneral));
        BuildStatusBar("sbTest", 0, 0);
        FinishCreation(kPageGeneral, 670, 746);
    }

    bool Unavailable() const override { return unavailable; }
    void Command(uint16_t code, const QString& question) { SendCommand(code, 7, question); }
    void tbtnSettingsReceiveClick() override { received++; }

    bool unavailable = false;
    int received = 0;
    int opened = 0;
    std::vector<std::pair<uint16_t, uint32_t>> queued;

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override { return {}; }
    void SettingsPageOpened() override { opened++; }
};

class DevicePanel : public ::testing::Test {
protected:
    void SetUp() override {
        panel.ask = [this](const QString& text, const QString& caption, TPanelButtons buttons) {
            asked.push_back(text.toStdString() + "|" + caption.toStdString());
            return buttons == TPanelButtons::Ok || yes;
        };
        bundle.queued = &panel.queued;
        bundle.wakePolling = [this] { ++wakes; };
        panel.device = &bundle;
    }
    template <class T>
    T* Find(const char* name) {
        return panel.findChild<T*>(QString::fromLatin1(name));
    }

    TRegisterMapRef map = std::make_unique<TDeviceRegisterMap>();
    TDispatchServices services;
    TDeviceBundleOf<TTestRecords> bundle{map, services};
    TTestPanel panel;
    std::vector<std::string> asked;
    bool yes = false;
    int wakes = 0;
};

// The least client size of a window drawn at a size, title bar included,
// within a monitor's work area.
TEST(LeastClientSize, ThePartsSizeLessItsTitleBarWithinTheWorkArea) {
    const struct {
        QSize part;
        QRect monitor, workArea;
        QSize least;
    } cases[] = {
        // A large desktop: the drawn size less a title bar.
        {{670, 746}, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {670, 716}},
        {{600, 500}, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {600, 470}},
        // 1280x720 with a task bar of 40: 680 high, less the title bar.
        {{670, 746}, {0, 0, 1280, 720}, {0, 0, 1280, 680}, {670, 650}},
        {{668, 704}, {0, 0, 1280, 720}, {0, 0, 1280, 680}, {668, 650}},
        // A work area as large as the monitor: room left for a task bar.
        {{668, 704}, {0, 0, 1280, 720}, {0, 0, 1280, 720}, {668, 650}},
        {{600, 500}, {0, 0, 1280, 720}, {0, 0, 1280, 720}, {600, 470}},
        // A narrow, low screen with a task bar at the side.
        {{668, 704}, {0, 0, 640, 480}, {60, 0, 580, 480}, {580, 450}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeastClientSize(c.part, c.monitor, c.workArea), c.least)
            << c.part.width() << "x" << c.part.height() << " in " << c.workArea.width() << "x" << c.workArea.height();
}

TEST_F(DevicePanel, CreatedWithTheStartPageAndTheServiceControlsHidden) {
    EXPECT_EQ(panel.objectName(), "FormTest");
    EXPECT_EQ(panel.windowTitle(), "Прибор");
    // Made 670 x 746, no higher than the test's 1280x720 screen; its least
    // size that less a title bar and the room of a task bar.
    EXPECT_EQ(panel.size(), QSize(670, 720));
    EXPECT_EQ(panel.minimumHeight(), 650);
    EXPECT_TRUE(Find<QToolButton>("tbtnDeviceGeneral")->isChecked());
    for (const char* name : {"pnlTable", "pnlInner", "pnlSettings", "pnlErrorList", "pnlStat"})
        EXPECT_TRUE(Find<QWidget>(name)->isHidden()) << name;
    EXPECT_FALSE(Find<QWidget>("pnlGeneral")->isHidden());
    for (const char* name : {"tbtnTable", "tbtnInner", "tbtnSettingsDefault"})
        EXPECT_TRUE(Find<QWidget>(name)->isHidden()) << name;
    EXPECT_EQ(Find<QToolButton>("tbtnInner")->toolTip(), "Внутренний режим");
    auto* sheets = Find<QTabWidget>("pcDeviceSettings");
    EXPECT_FALSE(sheets->isTabVisible(1));
    // The settings page holds no settings yet: no source is named.
    EXPECT_EQ(Find<QLineEdit>("eFileSettingsName")->text(), "");
    EXPECT_EQ(Find<TLinkIcon>("imgLink")->PictureName(), "24_24_MODBUS_GREY");
    EXPECT_EQ(Find<TPanelStatusBar>("sbTest")->PanelCount(), 0);

    panel.ShowServiceView();
    EXPECT_TRUE(panel.ServiceView());
    for (const char* name : {"tbtnTable", "tbtnInner", "tbtnSettingsDefault"})
        EXPECT_FALSE(Find<QWidget>(name)->isHidden()) << name;
    EXPECT_TRUE(sheets->isTabVisible(1));
}

TEST_F(DevicePanel, APageButtonWithoutAPageOnlyDisablesTheSettingsButtons) {
    Find<QToolButton>("tbtnDeviceSettings")->click();
    EXPECT_FALSE(Find<QWidget>("pnlSettings")->isHidden());
    EXPECT_EQ(panel.opened, 1);
    for (const char* name : {"tbtnSettingsOpen", "tbtnSettingsReceive", "tbtnSettingsUndo"})
        EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
    Find<QToolButton>("tbtnSettingsReceive")->click();
    EXPECT_EQ(panel.received, 1) << "the panel's own handler";

    Find<QToolButton>("tbtnDeviceErrorStatus")->click();
    EXPECT_FALSE(Find<QWidget>("pnlSettings")->isHidden()) << "the shown page stays";
    EXPECT_FALSE(Find<QWidget>("tbtnSettingsReceive")->isEnabled());
    EXPECT_EQ(panel.opened, 1);

    panel.tbtnInnerClick();
    EXPECT_TRUE(Find<QWidget>("pnlSettings")->isHidden());
    EXPECT_FALSE(Find<QWidget>("pnlInner")->isHidden());
}

TEST_F(DevicePanel, CommandsAreRefusedWithoutLinkAskedAndQueued) {
    panel.unavailable = true;
    panel.Command(3, QString());
    panel.tbtnAboutDeviceClick();
    EXPECT_EQ(asked, (std::vector<std::string>{"Устройство не доступно|Сообщение", "Устройство не доступно|Сообщение"}));
    EXPECT_TRUE(panel.queued.empty());

    panel.unavailable = false;
    asked.clear();
    panel.Command(4, QStringLiteral("Вы уверены?"));
    EXPECT_EQ(asked, (std::vector<std::string>{"Вы уверены?|Сообщение"}));
    EXPECT_TRUE(panel.queued.empty()) << "answered No";
    yes = true;
    panel.Command(4, QStringLiteral("Вы уверены?"));
    panel.Command(5, QString());
    EXPECT_EQ(panel.queued, (std::vector<std::pair<uint16_t, uint32_t>>{{4, 7}, {5, 7}}));
    EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace kelvora
