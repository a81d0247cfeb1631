// The inverter's second form: its tool bar and empty table by name, the
// table button as the only button that acts, and that the program builds it
// at start-up without ever showing it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "devices/inverter/ui/dcacboxorv.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/ask.h"
#include "ui/registertable.h"

namespace kelvora {
namespace {

// The seven buttons the table button switches off. SettingsEnabled reports them in this order.
// They are repeated at the end of kOtherButtons, so a change here goes there too, and into the
// vectors of 7 the tests compare with.
const char* const kSettingsButtons[] = {"tbtnSettingsOpen",    "tbtnSettingsSave",    "tbtnSettingsCompare",
                                        "tbtnSettingsReceive", "tbtnSettingsSend",    "tbtnSettingsDefault",
                                        "tbtnSettingsUndo"};
// Fourteen names: the sixteen items of the tool bar less tbtnTable and tbtnSeparator.
const char* const kOtherButtons[] = {"tbtnDeviceGeneral",     "tbtnInner",      "tbtnDeviceSettings",
                                     "tbtnDeviceErrorList",   "tbtnDeviceErrorStatus", "tbtnDeviceStat",
                                     "tbtnAboutDevice",       "tbtnSettingsOpen",      "tbtnSettingsSave",
                                     "tbtnSettingsCompare",   "tbtnSettingsReceive",   "tbtnSettingsSend",
                                     "tbtnSettingsDefault",   "tbtnSettingsUndo"};

// Each test gets a fresh form that is never shown. For that reason the tests ask
// isVisibleTo(form), which ignores the hidden window itself; isVisible would be false for any
// child here.
class DcacBoxOrv : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TFormDcacBoxOrv>();
        // Questions are recorded and answered false at once, so a test can check that none was
        // asked.
        form->ask = [this](const QString& text, const QString&, TPanelButtons) {
            asked.push_back(text.toStdString());
            return false;
        };
    }

    // Searches the whole widget tree by name and type. ASSERT needs a void function, so a miss is
    // only recorded and null is returned; tests that keep the pointer assert on it first.
    template <class T>
    T* Find(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // isEnabled is also false when a parent is disabled, so the result is the state the user would
    // meet.
    std::vector<bool> SettingsEnabled() {
        std::vector<bool> enabled;
        for (const char* name : kSettingsButtons) enabled.push_back(Find<QToolButton>(name)->isEnabled());
        return enabled;
    }

    std::unique_ptr<TFormDcacBoxOrv> form;
    std::vector<std::string> asked;
};

TEST_F(DcacBoxOrv, ToolBarHasTheInverterPanelsSixteenButtons) {
    EXPECT_EQ(form->objectName(), QStringLiteral("FormDcacBoxOrv"));
    auto* bar = Find<QWidget>("tbDcacBoxOrvDevice");
    ASSERT_NE(bar, nullptr);
    // The layout gives the order on screen, which a search by name would not.
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    ASSERT_NE(row, nullptr);
    struct TItem {
        const char* name;
        const char* hint;
    };
    const std::vector<TItem> expected{
        {"tbtnTable", "Таблица"},
        {"tbtnDeviceGeneral", "Рабочий режим"},
        {"tbtnInner", "Внутренний режим"},
        {"tbtnDeviceSettings", "Настройки"},
        {"tbtnDeviceErrorList", "Журнал аварий"},
        {"tbtnDeviceErrorStatus", "Аварии"},
        {"tbtnDeviceStat", "Статистика"},
        {"tbtnAboutDevice", "Об устройстве"},
        {"tbtnSeparator", ""},
        {"tbtnSettingsOpen", "Открыть"},
        {"tbtnSettingsSave", "Сохранить"},
        {"tbtnSettingsCompare", "Сравнить"},
        {"tbtnSettingsReceive", "Прочитать"},
        {"tbtnSettingsSend", "Передать"},
        {"tbtnSettingsDefault", "По умолчанию"},
        {"tbtnSettingsUndo", "Отменить"},
    };
    std::vector<QWidget*> items;
    // Spacers and nested layouts have no widget and are skipped. The separator is a widget, so it
    // counts as one of the sixteen.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* w = row->itemAt(i)->widget()) items.push_back(w);
    // Fatal on purpose: the loop below indexes both lists with the same i.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->objectName().toStdString(), expected[i].name) << i;
        EXPECT_EQ(items[i]->toolTip(), QString::fromUtf8(expected[i].hint)) << expected[i].name;
        // Nothing is kept for the service view: every button is there.
        EXPECT_TRUE(items[i]->isVisibleTo(form.get())) << expected[i].name;
    }
    for (const char* name : {"tbtnTable", "tbtnDeviceGeneral", "tbtnInner", "tbtnDeviceSettings",
                             "tbtnDeviceErrorList", "tbtnDeviceErrorStatus", "tbtnDeviceStat"})
        EXPECT_TRUE(Find<QToolButton>(name)->isCheckable()) << name;
}

TEST_F(DcacBoxOrv, TableIsAnEmptyGridOfThreeColumns) {
    auto* page = Find<QWidget>("pnlTable");
    auto* grid = Find<TRegisterTableView>("sgTable");
    ASSERT_TRUE(page && grid);
    // The grid sits directly on the page, so showing or hiding the page takes the grid with it.
    EXPECT_EQ(grid->parentWidget(), page);
    ASSERT_NE(grid->model(), nullptr);
    EXPECT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 16);
}

TEST_F(DcacBoxOrv, TableButtonShowsTheTableAndDisablesTheSevenSettingsButtons) {
    auto* page = Find<QWidget>("pnlTable");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isVisibleTo(form.get()));
    EXPECT_EQ(SettingsEnabled(), std::vector<bool>(7, true));

    Find<QToolButton>("tbtnTable")->click();
    EXPECT_TRUE(page->isVisibleTo(form.get()));
    EXPECT_TRUE(Find<QToolButton>("tbtnTable")->isChecked());
    EXPECT_EQ(SettingsEnabled(), std::vector<bool>(7, false));
    // The click changes the page inside the form but does not bring up the window.
    EXPECT_FALSE(form->isVisible());
}

// The clicks add up on one form, so a button with an effect fails from its own name on.
TEST_F(DcacBoxOrv, EveryOtherButtonDoesNothing) {
    // Before the table is shown: the settings buttons stay enabled.
    for (const char* name : kOtherButtons) {
        Find<QToolButton>(name)->click();
        EXPECT_EQ(SettingsEnabled(), std::vector<bool>(7, true)) << name;
        EXPECT_FALSE(Find<QWidget>("pnlTable")->isVisibleTo(form.get())) << name;
    }
    // After it: the table stays, the settings buttons stay disabled.
    Find<QToolButton>("tbtnTable")->click();
    // Qt ignores click() on a disabled button. The seven settings buttons are therefore really
    // pressed only in the first pass; here they show that they stay disabled.
    for (const char* name : kOtherButtons) {
        Find<QToolButton>(name)->click();
        EXPECT_EQ(SettingsEnabled(), std::vector<bool>(7, false)) << name;
        EXPECT_TRUE(Find<QWidget>("pnlTable")->isVisibleTo(form.get())) << name;
    }
    // Not even the about button asks anything.
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(form->isVisible());
}

TEST(DcacBoxOrvStartUp, BuiltWithTheOtherFormsAndNeverShown) {
    // Declared before the program so that the folder outlives it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("KELVORA_DIR", dir.path().toUtf8());
    // The environment belongs to the whole process, so a port list set by another test must not
    // reach this start.
    qunsetenv("KELVORA_PORTS");
    // Yes/no questions get No and the rest OK, so no dialog can hold up the start.
    SetAsk([](const QString&, const QString&, TAskButtons buttons) {
        return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
    });
    std::unique_ptr<TKelvora> app = StartUp();
    ASSERT_TRUE(app && app->FormGeneral && app->FormDcacBoxOrv);
    // Confirms the real type behind the pointer the program holds.
    EXPECT_NE(qobject_cast<TFormDcacBoxOrv*>(app->FormDcacBoxOrv.get()), nullptr);
    EXPECT_EQ(app->FormDcacBoxOrv->objectName(), QStringLiteral("FormDcacBoxOrv"));
    // A window of its own does not become visible along with the main window.
    EXPECT_TRUE(app->FormDcacBoxOrv->isWindow());

    // The program comes up with its main window; the form stays hidden.
    app->FormGeneral->show();
    // Runs what is already queued, so a show put off to the event loop would be seen by the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->FormDcacBoxOrv->isVisible());
    // Also catches a second form of this name that the program's own pointer does not lead to.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("FormDcacBoxOrv")) {
            EXPECT_FALSE(top->isVisible());
        }
    }

    app->FormGeneral->hide();
    // The program goes first, while the question hook and its folder are still in place; only then
    // are the process-wide settings put back for later tests.
    app.reset();
    SetAsk({});
    qunsetenv("KELVORA_DIR");
}

}  // namespace
}  // namespace kelvora
