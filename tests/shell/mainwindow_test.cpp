// The start-up and the main window without a line: the first start, the
// placement of the summaries, the settings dialog's effect on the device
// table, the service mode, commands to devices without link, the port
// choice, the acknowledgement wait and closing with the port closed.
#include <cerrno>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "devices/charger/ferrantbundle.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/remotepanel/rcontrolbundle.h"
#include "devices/ups/trnbundle.h"
#include "link/devicevocabulary.h"
#include "shell/devicetable.h"
#include "shell/scandialog.h"
#include "shell/apprecords.h"
#include "shell/loaderwindow.h"
#include "ui/devicepanel.h"
#include "ui/ask.h"
#include "shell/mainwindow.h"
#include "ui/progresswindow.h"
#include "ui/passworddialog.h"
#include "shell/servicecode.h"
#include "shell/statwindow.h"
#include "shell/settingsdialog.h"
#include "ui/updown.h"
#include "shell/startup.h"
#include "ui/lamp.h"
#include "ui/linkicon.h"
#include "ui/portnamebox.h"
#include "memoryscan.h"
#include "slottable.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

struct TAsked {
    QString text;
    QString caption;
    TAskButtons buttons;
};

QByteArray KeyLine(const char* key, const char* value) {
    return QByteArray(key).leftJustified(40, ' ') + "=" + value + "\r\n";
}

QByteArray SectionText(const char* name, int address) {
    return "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n" + QByteArray(name) + "\r\n" +
           KeyLine("Address", QByteArray::number(address)) + KeyLine("Baudrate", "115200") +
           KeyLine("DataBits", "8") + KeyLine("Parity", "NONE") + KeyLine("StopBits", "1b") +
           KeyLine("Logging", "4294967295") + KeyLine("LoggingLimit", "1000") + "\r\n";
}

// The file of a first start.
QByteArray FirstStartFile() {
    QByteArray f = "RS485toUSB\r\nGeneralSettings\r\n\r\n"
                   "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
                   "SupportDevices\r\n";
    const auto ids = test::PerSlot<const char*>({"FERRANT", "VK_5170", "BMS", "BMSv4", "RCONTROL", "TRN_7_900"});
    f += KeyLine("Count", QByteArray::number(qsizetype(ids.size())));
    for (const char* id : ids) f += QByteArray(id).leftJustified(40, ' ') + "=NO  //    NO YES\r\n";
    f += "\r\n//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\nSettingsPort\r\n";
    f += KeyLine("Name", "1") + KeyLine("Baudrate", "115200") + KeyLine("DataBits", "8") +
         KeyLine("Parity", "NONE") + KeyLine("StopBits", "1b") + KeyLine("TimeRest", "20000") +
         KeyLine("TimeWait", "400000") + "\r\n";
    const auto sections = test::PerSlot<QByteArray>({
        SectionText("FERRANT_Settings", 64), SectionText("VK_5170_Settings", 3), SectionText("BMS_Settings", 238),
        SectionText("BMSv4_Settings", 8), SectionText("RCONTROL_Settings", 16), SectionText("TRN_7_900_Settings", 32)});
    for (const QByteArray& section : sections) f += section;
    return f;
}

class GeneralTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("KELVORA_DIR", dir.path().toUtf8());
        qunsetenv("KELVORA_PORTS");
        SetAsk([this](const QString& text, const QString& caption, TAskButtons buttons) {
            asked.push_back({text, caption, buttons});
            if (answers.empty()) return buttons == kAskYesNo ? int(kAnswerNo) : int(kAnswerOk);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    void TearDown() override {
        app.reset();
        SetAsk({});
        SetShowModal({});
        qunsetenv("KELVORA_DIR");
        qunsetenv("KELVORA_PORTS");
    }

    void Start() {
        app = StartUp();
        ASSERT_TRUE(app && app->FormGeneral);
    }

    TFormGeneral& Form() { return *app->FormGeneral; }
    TApplicationRecords& Records() { return app->records; }

    template <class T>
    T* Find(const char* name) {
        T* w = Form().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString SettingsPath() const { return dir.filePath(QStringLiteral("Settings.ini")); }

    QByteArray SettingsFile() const {
        QFile f(SettingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void WriteSettings(std::initializer_list<int> enabledSlots) {
        TDeviceBusSettings bus;
        for (int slot : enabledSlots) bus.enabled[size_t(slot)] = 1;
        ASSERT_TRUE(SaveSettingsFile(SettingsPath(), bus, DefaultPortSettings()));
    }

    // A tool button shows when its action in the tool bar is visible (in
    // tbGeneral, or in a further row of it).
    bool ToolShown(const char* name) {
        EXPECT_NE(Find<QToolBar>("tbGeneral"), nullptr);
        auto* button = Find<QToolButton>(name);
        for (QToolBar* bar : Form().findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (bar->widgetForAction(a) == button) return a->isVisible();
        ADD_FAILURE() << name << " is not on the tool bar";
        return false;
    }

    bool MapEnabled(int slot) {
        const TRegisterMapRef& map = Records().link.deviceTable.maps[size_t(slot)];
        return map && (map->exchange.flags & kExchEnabled);
    }

    QTemporaryDir dir;
    std::unique_ptr<TKelvora> app;
    std::vector<TAsked> asked;
    std::deque<int> answers;
};

TEST_F(GeneralTest, FirstStartWritesTheDefaultsAndShowsTheStartState) {
    ASSERT_FALSE(QFile::exists(SettingsPath()));
    Start();
    EXPECT_EQ(SettingsFile(), FirstStartFile());
    EXPECT_TRUE(asked.empty());

    // The records: defaults, six maps at their addresses, none polled, all unavailable.
    const TPortSettings& port = Records().link.portSettings;
    EXPECT_EQ(port.portNumber, 1);
    EXPECT_EQ(port.baudRate, 115200);
    EXPECT_EQ(port.timeWait, 400000);
    const auto addresses = test::PerSlot<uint8_t>({64, 3, 238, 8, 16, 32});
    for (int slot = 0; slot < kSlotCount; ++slot) {
        ASSERT_TRUE(Records().link.deviceTable.maps[size_t(slot)]) << slot;
        EXPECT_EQ(Records().link.deviceTable.maps[size_t(slot)]->address, addresses[slot]) << slot;
        EXPECT_FALSE(MapEnabled(slot)) << slot;
    }
    EXPECT_TRUE(Bundle<TFerrantBundle>(Records()).data.flags & kDataUnavailable);
    EXPECT_TRUE(Vk5170Unavailable(Bundle<TVk5170Bundle>(Records()).data));
    EXPECT_EQ(Bundle<TFerrantBundle>(Records()).panel.logging.active.mask, 0x1Fu);
    EXPECT_EQ(Bundle<TVk5170Bundle>(Records()).panel.logging.active.mask, 0x1FFFFFFu);
    EXPECT_EQ(Bundle<TVk5170Bundle>(Records()).panel.logging.active.limit, 1000u);
    EXPECT_EQ(Bundle<TBmsBundle>(Records()).panel.logging.active.mask, 0x1FFFu);
    EXPECT_EQ(Bundle<TBmsv4Bundle>(Records()).panel.logging.active.mask, 0x1FFFu);
    EXPECT_TRUE(Bundle<TBmsBundle>(Records()).data.flags & kDataUnavailable);
    EXPECT_TRUE(Bundle<TBmsv4Bundle>(Records()).data.flags & kDataUnavailable);

    EXPECT_EQ(Form().windowTitle(), "Кельвора");
    // The port column, then the summaries whole: their buttons end 6 px
    // inside the window's right edge.
    EXPECT_EQ(Form().size(), QSize(669, 495));
    EXPECT_EQ(Form().minimumSize(), QSize(669, 495));
    for (const char* name : {"btnChrgNetOn", "btnChrgNetOff", "btnDcacBoxOnOff", "btnDcacBoxNewCycle"}) {
        const QWidget* button = Find<QPushButton>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_LE(button->mapTo(&Form(), QPoint(button->width(), 0)).x(), 669 - 6) << name;
    }
    // Tool buttons: hidden ones, captions and hints.
    struct TTool { const char* name; bool visible; const char* hint; };
    const TTool tools[] = {
        {"tbtnMonitor", false, "Монитор"},   {"tbtnChrgSun", false, "ПДМ"},
        {"tbtnChrgNet", true, "Феррант"},    {"tbtnDcacBox", true, "ВК-5170"},
        {"tbtnKmu", true, "КМУ"},            {"tbtnKmuv4", false, "КМУ (версия 4)"},
        {"tbtnUps7_900", false, "ТРН-7-900"}, {"tbtnStatusPort", true, "Статус порта"},
        {"tbtnStat", false, "Статистика"},   {"tbtnBootLoader", false, "Загрузчик"},
    };
    for (const TTool& t : tools) {
        auto* b = Find<QToolButton>(t.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(ToolShown(t.name), t.visible) << t.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(t.hint)) << t.name;
        EXPECT_EQ(b->size(), QSize(115, 30)) << t.name;
    }
    EXPECT_FALSE(Find<QMenu>("menuEdit")->menuAction()->isVisible());
    EXPECT_FALSE(Find<QMenu>("menuMode")->menuAction()->isVisible());

    auto* cbName = Find<QComboBox>("cbNamePort");
    auto* cbBaud = Find<QComboBox>("cbBaudratePort");
    EXPECT_EQ(cbName->itemText(0), "Выберете порт");
    EXPECT_EQ(cbName->currentIndex(), 0);
    ASSERT_EQ(cbBaud->count(), 6);
    EXPECT_EQ(cbBaud->itemText(0), "Выберете скорость порта");
    EXPECT_EQ(cbBaud->itemText(5), "115200");
    EXPECT_EQ(cbBaud->currentIndex(), 0);
    EXPECT_EQ(Find<QPushButton>("btnActionPort")->text(), "Открыть порт");
    EXPECT_EQ(Find<QPushButton>("btnScanDevice")->text(), "Поиск устройств");
    EXPECT_EQ(Find<QGroupBox>("gbEventPort")->title(), "Состояние порта");
    EXPECT_EQ(Find<QLabel>("labPortEvTxempty")->text(), "EV_TXEMPTY");
    for (const char* lamp : {"shpPortEvBreak", "shpPortEvCts", "shpPortEvDsr", "shpPortEvErr", "shpPortEvRing",
                             "shpPortEvRlsd", "shpPortEvRxchar", "shpPortEvRxflag", "shpPortEvTxempty"})
        EXPECT_EQ(Find<TLamp>(lamp)->BrushColor(), QColor(clSilver)) << lamp;
    // No timer runs for the lamps while the port is closed.
    EXPECT_FALSE(Find<QTimer>("tmrLamps")->isActive());
    EXPECT_FALSE(Find<QWidget>("pnlVoid")->isHidden());
    EXPECT_TRUE(Find<QWidget>("pnlStatusPort")->isHidden());
    EXPECT_TRUE(Find<QPlainTextEdit>("reStatusPort")->isReadOnly());
    // Both summaries hidden (no slot enabled), their link icons grey.
    EXPECT_TRUE(Find<QGroupBox>("gbChrgNet")->isHidden());
    EXPECT_TRUE(Find<QGroupBox>("gbDcacBox")->isHidden());
    EXPECT_EQ(Find<QGroupBox>("gbChrgNet")->title(), "Феррант");
    EXPECT_EQ(Find<QGroupBox>("gbDcacBox")->title(), "ВК-5170");
    EXPECT_EQ(Find<TLinkIcon>("imgChrgNetPgModbus")->PictureName(), "24_24_MODBUS_GREY");
    EXPECT_EQ(Find<TLinkIcon>("imgDcacBoxPgModbus")->PictureName(), "24_24_MODBUS_GREY");
    auto* voltage = Find<QLineEdit>("eChrgNetValueVoltageBatt");
    EXPECT_TRUE(voltage->isReadOnly());
    EXPECT_EQ(voltage->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(voltage->text().isEmpty());

    // Every form of the program exists, named as the system names it.
    for (QWidget* w : {app->panels[kSlotCharger].form.get(), app->panels[kSlotInverter].form.get(), app->panels[kSlotCellMonitor].form.get(),
                       app->panels[kSlotCellMonitorV4].form.get(), app->panels[kSlotUps].form.get(), app->FormMonitorPort.form.get(),
                       app->FormChrgSun.form.get(), app->FormStat.form.get(), app->FormBootLoader.form.get()})
        ASSERT_NE(w, nullptr);
    EXPECT_EQ(app->panels[kSlotCharger].form->objectName(), "FormChrgNet");
    Find<QToolButton>("tbtnChrgNet")->click();
    EXPECT_TRUE(app->panels[kSlotCharger].form->isVisible());
    EXPECT_EQ(app->panels[kSlotCharger].form->windowTitle(), "Феррант");
    EXPECT_EQ(app->panels[kSlotCellMonitor].form->objectName(), "FormKmu");
    EXPECT_EQ(app->panels[kSlotCellMonitorV4].form->objectName(), "FormKmu_v4");
    Find<QToolButton>("tbtnKmu")->click();
    EXPECT_TRUE(app->panels[kSlotCellMonitor].form->isVisible());
    EXPECT_EQ(app->panels[kSlotCellMonitor].form->windowTitle(), "КМУ");
    // The cell monitor's panel shows the device's own history and log.
    EXPECT_EQ(&static_cast<TFormKmu*>(app->panels[kSlotCellMonitor].form.get())->Recorder(),
              &Bundle<TBmsBundle>(Records()).slot.Recorder());
    // The inverter's tool button opens its panel on the working page.
    EXPECT_EQ(app->panels[kSlotInverter].form->objectName(), "FormDcacBox");
    Find<QToolButton>("tbtnDcacBox")->click();
    EXPECT_TRUE(app->panels[kSlotInverter].form->isVisible());
    EXPECT_EQ(app->panels[kSlotInverter].form->windowTitle(), "ВК-5170");
    auto* general = app->panels[kSlotInverter].form->findChild<QWidget*>(QStringLiteral("pnlGeneral"));
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->isVisible());
    // The UPS panel opens from its tool button (shown in the service mode).
    EXPECT_EQ(app->panels[kSlotUps].form->objectName(), "FormUps_7_900");
    Form().EnableServiceMode();
    Find<QToolButton>("tbtnUps7_900")->click();
    EXPECT_TRUE(app->panels[kSlotUps].form->isVisible());
    EXPECT_EQ(app->panels[kSlotUps].form->windowTitle(), "ТРН-7-900");
}

TEST_F(GeneralTest, SummariesArePlacedForTheEnabledSlots) {
    struct TCase { std::initializer_list<int> enabled; bool chrg, dcac; int dcacTop; };
    const TCase cases[] = {
        {{}, false, false, -1},
        {{0}, true, false, -1},
        {{1}, false, true, 8},
        {{0, 1, 2, 5}, true, true, -2},   // -2: below the charger's box
    };
    for (const TCase& c : cases) {
        app.reset();
        WriteSettings(c.enabled);
        Start();
        auto* chrg = Find<QGroupBox>("gbChrgNet");
        auto* dcac = Find<QGroupBox>("gbDcacBox");
        EXPECT_EQ(!chrg->isHidden(), c.chrg);
        EXPECT_EQ(!dcac->isHidden(), c.dcac);
        if (c.chrg) { EXPECT_EQ(chrg->y(), 8); }
        if (c.dcacTop == 8) { EXPECT_EQ(dcac->y(), 8); }
        if (c.dcacTop == -2) { EXPECT_EQ(dcac->y(), chrg->height() + 12); }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const bool on = std::find(c.enabled.begin(), c.enabled.end(), slot) != c.enabled.end();
            EXPECT_EQ(MapEnabled(slot), on) << slot;
        }
    }
}

// A program folder that takes no files (read-only): "Применить и сохранить"
// applies the settings and says, once, that the file was not written, with
// its path and the reason; the program goes on.
TEST_F(GeneralTest, ASaveIntoAReadOnlyFolderSaysSo) {
    WriteSettings({0});
    Start();
    const QByteArray before = SettingsFile();
    SetShowModal([&](QDialog& d) {
        auto* dlg = qobject_cast<TFormSettings*>(&d);
        if (!dlg) return 0;
        dlg->setResult(0);
        dlg->FormActivate();
        dlg->findChild<QCheckBox*>("chbDcacBox")->click();
        dlg->findChild<QPushButton*>("btnSave")->click();
        return dlg->result();
    });
    {
        test::FaultGuard readOnly([](TFileStep step, const QByteArray&) { return step == TFileStep::Create ? EROFS : 0; });
        Form().findChild<QAction*>("menuSettings")->trigger();
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Ошибка записи файла доступных устройств\r\n«") + SettingsPath() +
                                 QStringLiteral("»: файловая система доступна только для чтения.\r\n"
                                                "Настройки действуют до выхода из программы."));
    EXPECT_EQ(asked[0].caption, "Сообщение");
    EXPECT_EQ(SettingsFile(), before);
    EXPECT_EQ(Records().busSettings.enabled[kSlotInverter], 1);
    EXPECT_TRUE(MapEnabled(kSlotInverter));
}

// A Settings.ini the program cannot use: the start says which line and what
// was wrong, and that every device is off; the file is left as it is.
TEST_F(GeneralTest, AnUnusableSettingsFileIsToldAtTheStart) {
    QByteArray text = FirstStartFile();
    text.replace(KeyLine("FERRANT", "NO  //    NO YES"), KeyLine("FERRANT", "YES //    NO YES"));
    text.replace(KeyLine("DataBits", "8") + KeyLine("Parity", "NONE") + KeyLine("StopBits", "1b") +
                     KeyLine("TimeRest", "20000"),
                 KeyLine("DataBits", "8") + KeyLine("Parity", "NONE") + KeyLine("TimeRest", "20000"));
    test::WriteRaw(SettingsPath(), text);
    Start();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              QStringLiteral("Файл настроек «") + SettingsPath() +
                  QStringLiteral("» не использован:\r\nстрока 20: ожидался ключ «StopBits», найдена строка "
                                 "«TimeRest =20000».\r\nПрограмма работает с настройками по умолчанию (все "
                                 "устройства отключены, порт COM1, 115200 бод); файл оставлен без изменений до "
                                 "сохранения настроек."));
    EXPECT_FALSE(MapEnabled(kSlotCharger));
    EXPECT_EQ(SettingsFile(), text);
}

// A Settings.ini written before the UPS was known: the start takes the
// file, names the UPS as taking its first-start settings, and the next save
// writes the UPS's line and section.
TEST_F(GeneralTest, ASettingsFileWrittenBeforeADeviceIsTakenAndTheStartNamesTheDevice) {
    QByteArray text = FirstStartFile();
    text.replace(KeyLine("FERRANT", "NO  //    NO YES"), KeyLine("FERRANT", "YES //    NO YES"));
    text.replace(KeyLine("Count", "6"), KeyLine("Count", "5"));
    const QByteArray upsLine = KeyLine("TRN_7_900", "NO  //    NO YES");
    const QByteArray upsSection =
        "//&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&\r\n"
        "TRN_7_900_Settings\r\n"
        "Address                                 =32\r\n"
        "Baudrate                                =115200\r\n"
        "DataBits                                =8\r\n"
        "Parity                                  =NONE\r\n"
        "StopBits                                =1b\r\n"
        "Logging                                 =4294967295\r\n"
        "LoggingLimit                            =1000\r\n"
        "\r\n";
    ASSERT_TRUE(text.endsWith(upsSection));
    QByteArray old = text;
    old.replace(upsLine, "");
    old.chop(upsSection.size());
    test::WriteRaw(SettingsPath(), old);
    Start();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Файл настроек «") + SettingsPath() +
                                 QStringLiteral("» записан до появления в программе устройства ТРН-7-900 (адрес 32).\r\n"
                                                "Для него взяты настройки по умолчанию (устройство не опрашивается); "
                                                "они будут записаны в файл при следующем сохранении настроек."));
    EXPECT_EQ(asked[0].caption, "Сообщение");
    EXPECT_TRUE(MapEnabled(kSlotCharger));
    EXPECT_FALSE(MapEnabled(kSlotUps));
    EXPECT_EQ(Records().link.deviceTable.maps[kSlotUps]->address, 32);
    EXPECT_EQ(SettingsFile(), old);

    ASSERT_TRUE(StoreProgramSettings(Records()));
    const QByteArray saved = SettingsFile();
    EXPECT_TRUE(saved.contains(KeyLine("Count", "6") + KeyLine("FERRANT", "YES //    NO YES")));
    EXPECT_TRUE(saved.contains(KeyLine("RCONTROL", "NO  //    NO YES") + upsLine + "\r\n"));
    EXPECT_TRUE(saved.endsWith(SectionText("RCONTROL_Settings", 16) + upsSection)) << saved.constData();
}

// The settings dialog as the user works it: the charger and the inverter
// check boxes clicked, the inverter's address raised by two, then one of the
// three buttons.
TEST_F(GeneralTest, SettingsDialogResultsReachTheDeviceTable) {
    struct TCase { const char* button; bool applied; bool saved; };
    const TCase cases[] = {
        {"btnApply", true, false},
        {"btnSave", true, true},
        {"btnCancel", false, false},
    };
    for (const TCase& c : cases) {
        app.reset();
        QFile::remove(SettingsPath());
        WriteSettings({0});
        Start();
        const QByteArray before = SettingsFile();
        int shown = 0;
        SetShowModal([&](QDialog& d) {
            auto* dlg = qobject_cast<TFormSettings*>(&d);
            if (!dlg) return 0;
            ++shown;
            dlg->setResult(0);
            dlg->FormActivate();
            dlg->findChild<QCheckBox*>("chbFerRant")->click();
            dlg->findChild<QCheckBox*>("chbDcacBox")->click();
            auto* ud = dlg->findChild<TUpDown*>("udDcacBoxRs485Addr");
            ud->ClickButton(TUpDownButton::Next);
            ud->ClickButton(TUpDownButton::Next);
            EXPECT_EQ(dlg->findChild<QLineEdit*>("eDcacBoxRs485Addr")->text(), "5");
            dlg->findChild<QPushButton*>(c.button)->click();
            return dlg->result();
        });
        Form().findChild<QAction*>("menuSettings")->trigger();
        EXPECT_EQ(shown, 1);
        const TDeviceBusSettings& bus = Records().busSettings;
        EXPECT_EQ(bus.enabled[kSlotCharger], c.applied ? 0 : 1) << c.button;
        EXPECT_EQ(bus.enabled[kSlotInverter], c.applied ? 1 : 0) << c.button;
        EXPECT_EQ(MapEnabled(kSlotCharger), !c.applied) << c.button;
        EXPECT_EQ(MapEnabled(kSlotInverter), c.applied) << c.button;
        EXPECT_EQ(bus.address[kSlotInverter], c.applied ? 5 : 3) << c.button;
        EXPECT_EQ(Records().link.deviceTable.maps[kSlotInverter]->address, c.applied ? 5 : 3) << c.button;
        EXPECT_EQ(Find<QGroupBox>("gbChrgNet")->isHidden(), c.applied) << c.button;
        EXPECT_EQ(Find<QGroupBox>("gbDcacBox")->isHidden(), !c.applied) << c.button;
        if (c.applied) { EXPECT_EQ(Find<QGroupBox>("gbDcacBox")->y(), 8); }
        const QByteArray after = SettingsFile();
        EXPECT_EQ(after != before, c.saved) << c.button;
        if (c.saved) {
            EXPECT_TRUE(after.contains(QByteArray("VK_5170").leftJustified(40, ' ') + "=YES")) << after.constData();
            EXPECT_TRUE(after.contains(QByteArray("FERRANT").leftJustified(40, ' ') + "=NO"));
        }
        // The port is closed: no poll cycle was started.
        EXPECT_FALSE(Records().link.deviceTable.flags & kTablePolling);
    }
}

// A wrong code holds the code entry for a moment (the program goes on: a
// timer, not a sleep); a code longer than the entry takes is never stored.
TEST_F(GeneralTest, AWrongServiceCodeHoldsTheEntryForAMoment) {
    ClearServiceCode();
    ASSERT_TRUE(SetServiceCode(QStringLiteral("Kelvora-2024")));
    EXPECT_FALSE(SetServiceCode(QString(33, QLatin1Char('1'))));
    Start();
    std::vector<bool> enabledWhenShown;
    const char* typed = "Kelvora-2025";
    SetShowModal([&](QDialog& d) {
        auto* password = qobject_cast<TFormPassword*>(&d);
        if (!password) return 0;
        password->show();
        auto* edit = password->findChild<QLineEdit*>("ePassword");
        enabledWhenShown.push_back(edit->isEnabled());
        if (!edit->isEnabled()) {
            password->reject();
            return password->result();
        }
        edit->setText(QString::fromUtf8(typed));
        password->findChild<QPushButton*>("btnOk")->click();
        return password->result();
    });
    auto* logo = Find<QLabel>("imgMyLogo");
    const auto doubleClick = [&] {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(4, 4), logo->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(logo, &dbl);
    };
    doubleClick();   // wrong
    doubleClick();   // at once: held
    EXPECT_EQ(enabledWhenShown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(Form().ServiceMode());
    auto* edit = app->FormPassword->findChild<QLineEdit*>("ePassword");
    ASSERT_TRUE(test::WaitUntil([&] { return edit->isEnabled(); }, std::chrono::seconds(5)));
    typed = "kelvora-2024";
    doubleClick();
    EXPECT_EQ(enabledWhenShown.back(), true);
    EXPECT_TRUE(Form().ServiceMode());
}

TEST_F(GeneralTest, ServiceCodeOpensTheServiceViewInAnyLetterCase) {
    // A code that is refused says so in a short message.
    const char* wrong = "Неверный код доступа";
    const char* none = "Код доступа к сервисному режиму не задан.\r\nЕго задаёт команда kelvora --set-service-code";
    struct TCase { const char* stored; const char* typed; bool accept; bool service; const char* said; };
    const TCase cases[] = {
        {"Kelvora-2024", "kELVORA-2024", true, true, nullptr},
        {"1234567890123456789", "1234567890123456789", true, true, nullptr},
        {"Kelvora-2024", "Kelvora-2025", true, false, wrong},
        {"Kelvora-2024", "Kelvora-2024", false, false, nullptr},   // the dialog was cancelled
        {nullptr, "", true, false, none},                          // no code configured
        {nullptr, "anything", true, false, none},
    };
    for (const TCase& c : cases) {
        app.reset();
        asked.clear();
        ClearServiceCode();
        if (c.stored) { ASSERT_TRUE(SetServiceCode(QString::fromUtf8(c.stored))); }
        Start();
        int shown = 0;
        SetShowModal([&](QDialog& d) {
            auto* password = qobject_cast<TFormPassword*>(&d);
            if (!password) return 0;
            ++shown;
            auto* edit = password->findChild<QLineEdit*>("ePassword");
            EXPECT_EQ(edit->maxLength(), 32);
            edit->setText(QString::fromUtf8(c.typed));
            password->findChild<QPushButton*>(c.accept ? "btnOk" : "btnCancel")->click();
            return password->result();
        });
        auto* logo = Find<QLabel>("imgMyLogo");
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(4, 4), logo->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(logo, &dbl);
        // Without a stored code nothing is asked: the program says so at once.
        EXPECT_EQ(shown, c.stored ? 1 : 0) << c.typed;
        EXPECT_EQ(Form().ServiceMode(), c.service) << c.typed;
        if (c.said) {
            ASSERT_EQ(asked.size(), 1u) << c.typed;
            EXPECT_EQ(asked[0].text, QString::fromUtf8(c.said));
            EXPECT_EQ(asked[0].caption, QStringLiteral("Предупреждение"));
        } else {
            EXPECT_TRUE(asked.empty()) << c.typed;
        }
        for (const char* name : {"tbtnMonitor", "tbtnChrgSun", "tbtnUps7_900", "tbtnStat", "tbtnBootLoader"})
            EXPECT_EQ(ToolShown(name), c.service) << name;
        EXPECT_FALSE(ToolShown("tbtnKmuv4"));
        // The statistics window, no longer a placeholder.
        ASSERT_NE(qobject_cast<TFormStat*>(app->FormStat.form.get()), nullptr);
        if (c.service) {
            Find<QToolButton>("tbtnStat")->click();
            EXPECT_TRUE(app->FormStat.form->isVisible());
            app->FormStat.form->hide();
        }
        EXPECT_EQ(Find<QMenu>("menuEdit")->menuAction()->isVisible(), c.service);
        EXPECT_EQ(Find<QMenu>("menuMode")->menuAction()->isVisible(), c.service);
        // The service views of the charger, inverter and UPS panels: their register-table tool buttons.
        for (int slot : {kSlotCharger, kSlotInverter, kSlotUps}) {
            auto* table = app->panels[size_t(slot)].form->findChild<QWidget*>(QStringLiteral("tbtnTable"));
            ASSERT_NE(table, nullptr) << slot;
            EXPECT_EQ(!table->isHidden(), c.service) << slot;
        }
        // The cell monitors' panels show their service views.
        for (int slot : {kSlotCellMonitor, kSlotCellMonitorV4}) {
            auto* panel = qobject_cast<TDevicePanel*>(app->panels[size_t(slot)].form.get());
            ASSERT_NE(panel, nullptr) << slot;
            EXPECT_EQ(panel->ServiceView(), c.service) << slot;
        }
        // The firmware loader's service view: its file-flash check box.
        auto* fileFlash = app->FormBootLoader.form->findChild<QWidget*>(QStringLiteral("chbFileFlashVisible"));
        ASSERT_NE(fileFlash, nullptr);
        EXPECT_EQ(!fileFlash->isHidden(), c.service);
    }
}

// The main window and the device panels ask with the one password form; each
// use starts empty and nothing typed stays in it afterwards.
TEST_F(GeneralTest, APasswordFormUseStartsEmptyAndKeepsNothing) {
    ClearServiceCode();
    ASSERT_TRUE(SetServiceCode(QStringLiteral("Kelvora-2024")));
    Start();
    TFormPassword* form = app->FormPassword.get();
    auto* edit = form->findChild<QLineEdit*>("ePassword");
    std::vector<QString> atStart;
    std::vector<QDialog*> dialogs;
    const char* typed = "Kelvora-2024";
    SetShowModal([&](QDialog& d) {
        auto* password = qobject_cast<TFormPassword*>(&d);
        if (!password) return 0;
        dialogs.push_back(&d);
        QString before;
        int length = 0;
        password->GetPassword(before, length);
        atStart.push_back(password->findChild<QLineEdit*>("ePassword")->text() + before);
        password->findChild<QLineEdit*>("ePassword")->setText(QString::fromUtf8(typed));
        password->findChild<QPushButton*>("btnOk")->click();
        return password->result();
    });
    auto* logo = Find<QLabel>("imgMyLogo");
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(4, 4), logo->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(logo, &dbl);
    ASSERT_TRUE(Form().ServiceMode());
    // The hidden form keeps no trace of the service code.
    EXPECT_TRUE(edit->text().isEmpty());
    QString kept;
    int keptLength = -1;
    form->GetPassword(kept, keptLength);
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(keptLength, 0);

    // The UPS's protected-mode entry, twice: the same form, empty each time.
    auto* ups = qobject_cast<TDevicePanel*>(app->panels[kSlotUps].form.get());
    ASSERT_NE(ups, nullptr);
    Bundle<TTrnBundle>(Records()).data.flags &= uint8_t(~kDataUnavailable);
    typed = "4321";
    for (int k = 0; k < 2; ++k) {
        ups->findChild<QToolButton*>("tbtnDeviceKeyMode")->click();
        EXPECT_TRUE(edit->text().isEmpty()) << k;
        form->GetPassword(kept, keptLength);
        EXPECT_TRUE(kept.isEmpty()) << k;
    }
    ASSERT_EQ(dialogs.size(), 3u);
    for (QDialog* d : dialogs) EXPECT_EQ(d, form);
    EXPECT_EQ(atStart, (std::vector<QString>{QString(), QString(), QString()}));
    EXPECT_EQ(app->panels[kSlotUps].form->findChildren<TFormPassword*>().size(), 0);
}

// A service code typed and cancelled, or typed, checked and refused, stays
// nowhere in the process's memory: not in the code window, not in the check.
TEST_F(GeneralTest, ATypedServiceCodeStaysNowhereInMemory) {
    if (!test::kMemoryScanUsable) GTEST_SKIP() << "no memory scan under a sanitizer";
    ClearServiceCode();
    ASSERT_TRUE(SetServiceCode(QStringLiteral("Kelvora-2024")));
    Start();
    bool confirm = false;
    int shown = 0;
    SetShowModal([&](QDialog& d) {
        auto* password = qobject_cast<TFormPassword*>(&d);
        if (!password) return 0;
        ++shown;
        password->show();
        test::TypeMasked(password->findChild<QLineEdit*>("ePassword"), test::kTypedMarker);
        password->findChild<QPushButton*>(confirm ? "btnOk" : "btnCancel")->click();
        return password->result();
    });
    auto* logo = Find<QLabel>("imgMyLogo");
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        confirm = ok;
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(4, 4), logo->mapToGlobal(QPointF(4, 4)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(logo, &dbl);
        EXPECT_FALSE(Form().ServiceMode());
        EXPECT_EQ(test::CountInProcessMemory(test::kTypedMarker), 0);
    }
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Неверный код доступа"));
}

TEST_F(GeneralTest, CommandsToAnUnavailableDeviceAreRefused) {
    WriteSettings({0, 1});
    Start();
    for (const char* button : {"btnChrgNetOn", "btnChrgNetOff", "btnDcacBoxOnOff", "btnDcacBoxNewCycle"}) {
        asked.clear();
        Find<QPushButton>(button)->click();
        ASSERT_EQ(asked.size(), 1u) << button;
        EXPECT_EQ(asked[0].text, "Устройство не доступно");
        EXPECT_EQ(asked[0].caption, "Сообщение");
        EXPECT_EQ(asked[0].buttons, kAskOk);
    }
    for (int slot : {kSlotCharger, kSlotInverter}) {
        const TRegisterBlock& block = Records().link.deviceTable.maps[size_t(slot)]->blocks[0];
        EXPECT_FALSE(block.flags & kBlockWritePending) << slot;
        for (uint8_t b : block.toWrite) EXPECT_EQ(b, 0) << slot;
    }
}

TEST_F(GeneralTest, PortChoiceSpeedAndWarnings) {
    const QString a = dir.filePath("ttyA"), b = dir.filePath("ttyB");
    qputenv("KELVORA_PORTS", (a + ":" + b).toUtf8());
    WriteSettings({});
    Start();
    auto* cbName = Find<QComboBox>("cbNamePort");
    auto* cbBaud = Find<QComboBox>("cbBaudratePort");
    auto* open = Find<QPushButton>("btnActionPort");
    const QString warning =
        "Порт не выбран или не установлена скорость работы.\r\nВыберете порт и установите скорость работы";

    // Nothing chosen yet: the warning, also with a port in Settings.ini.
    open->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, warning);
    EXPECT_EQ(asked[0].caption, "Предупреждение");
    Find<QPushButton>("btnScanDevice")->click();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, warning);

    const int ib = cbName->findText(b);
    ASSERT_GT(ib, 0);
    cbBaud->setCurrentIndex(1);
    EXPECT_EQ(Records().link.portSettings.baudRate, 9600);
    cbName->setCurrentIndex(ib);
    EXPECT_EQ(Records().link.portSettings.portNumber, ib);
    EXPECT_EQ(cbBaud->currentIndex(), 5) << "choosing a port resets the speed";
    EXPECT_EQ(Records().link.portSettings.baudRate, 115200);
    cbBaud->setCurrentIndex(3);
    EXPECT_EQ(Records().link.portSettings.baudRate, 38400);

    // The list is collected again when the combo box gets the focus.
    qputenv("KELVORA_PORTS", b.toUtf8());
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(cbName, &focus);
    EXPECT_EQ(cbName->currentText(), b);
    EXPECT_EQ(Records().link.portSettings.portNumber, cbName->currentIndex());
    qputenv("KELVORA_PORTS", a.toUtf8());
    QCoreApplication::sendEvent(cbName, &focus);
    EXPECT_EQ(cbName->currentIndex(), 0) << "the port is gone: nothing is chosen";
    EXPECT_EQ(cbName->currentText(), "Выберете порт");
    asked.clear();
    open->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, warning);
    EXPECT_FALSE(Records().link.portThread.Alive());
}

// The port chosen with the mouse from the drop-down list stays chosen: the
// box takes the focus on the press (and collects the port list again), the
// list opens, and the click on an item chooses it, also when the list
// closing gives the focus back to the box.
TEST_F(GeneralTest, PortChosenWithTheMouseFromTheListStaysChosen) {
    const QString a = dir.filePath("ttyA"), b = dir.filePath("ttyB");
    qputenv("KELVORA_PORTS", (a + ":" + b).toUtf8());
    WriteSettings({});
    Start();
    Form().show();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    auto* cbName = Find<QComboBox>("cbNamePort");
    auto* cbBaud = Find<QComboBox>("cbBaudratePort");
    ASSERT_EQ(cbName->currentText(), "Выберете порт");
    // A new port appeared since the window was made: the press collects it
    // (after the system's own ports and the two of KELVORA_PORTS).
    const int listed = cbName->count();
    const QString c = dir.filePath("ttyC");
    qputenv("KELVORA_PORTS", (a + ":" + b + ":" + c).toUtf8());

    QTest::mouseClick(cbName, Qt::LeftButton, {}, cbName->rect().center());
    QAbstractItemView* view = cbName->view();
    ASSERT_TRUE(test::WaitUntil([&] { return view->isVisible(); }, 2s));
    EXPECT_EQ(cbName->count(), listed + 1);
    EXPECT_EQ(cbName->currentText(), "Выберете порт") << "nothing chosen yet, and the box says so";
    const int ic = cbName->findText(c);
    ASSERT_EQ(ic, listed);
    // A release that comes too soon after the list opened is not a choice.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QRect item = view->visualRect(view->model()->index(ic, 0));
    ASSERT_TRUE(item.isValid());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, item.center(), 20);
    ASSERT_TRUE(test::WaitUntil([&] { return !view->isVisible(); }, 2s));
    QTest::qWait(50);

    EXPECT_EQ(cbName->currentIndex(), ic);
    EXPECT_EQ(cbName->currentText(), c);
    EXPECT_EQ(Records().link.portSettings.portNumber, ic);
    EXPECT_EQ(cbBaud->currentText(), "115200");
    EXPECT_EQ(Records().link.portSettings.baudRate, 115200);
    // The focus comes and goes again: the choice stays.
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(cbName, &focus);
    EXPECT_EQ(cbName->currentText(), c);
    // The box shows the port's whole name where it fits; a long path is cut
    // in the middle and the hint carries it whole.
    auto* box = dynamic_cast<TPortNameBox*>(cbName);
    ASSERT_NE(box, nullptr);
    const QString longPath = dir.filePath("serial/by-id/usb-Kelvora_RS485_Adapter_A1B2C3D4E5-if00-port0");
    qputenv("KELVORA_PORTS", (a + ":" + longPath).toUtf8());
    QCoreApplication::sendEvent(cbName, &focus);
    cbName->setCurrentIndex(cbName->findText(longPath));
    const QString shown = box->ShownText();
    EXPECT_NE(shown, longPath);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longPath.startsWith(shown.section(QChar(0x2026), 0, 0))) << shown.toStdString();
    EXPECT_TRUE(longPath.endsWith(shown.section(QChar(0x2026), 1))) << shown.toStdString();
    EXPECT_FALSE(shown.section(QChar(0x2026), 0, 0).isEmpty());
    EXPECT_FALSE(shown.section(QChar(0x2026), 1).isEmpty());
    QHelpEvent hint(QEvent::ToolTip, cbName->rect().center(), cbName->mapToGlobal(cbName->rect().center()));
    QCoreApplication::sendEvent(cbName, &hint);
    EXPECT_EQ(cbName->toolTip(), longPath);
}

// The port and speed chosen in the settings dialog are the ones "Открыть
// порт" opens, and the main window's combo boxes show them; a speed the main
// list lacks is shown as one more item.
TEST_F(GeneralTest, PortChosenInTheSettingsDialogIsTheOneOpened) {
    const QString a = dir.filePath("ttyA"), b = dir.filePath("ttyB");
    qputenv("KELVORA_PORTS", (a + ":" + b).toUtf8());
    WriteSettings({});
    Start();
    auto* cbName = Find<QComboBox>("cbNamePort");
    auto* cbBaud = Find<QComboBox>("cbBaudratePort");
    // The port number is the port's position in the list; item n of the
    // dialog's list is "COMn".
    const int ia = cbName->findText(a), ib = cbName->findText(b);
    ASSERT_GT(ia, 0);
    ASSERT_GT(ib, 0);
    // The user first chose port A in the main window.
    cbName->setCurrentIndex(ia);
    ASSERT_EQ(Records().link.portSettings.portNumber, ia);

    struct TCase { int number; int baudItem; int32_t baud; const char* baudText; int baudCount; };
    const TCase cases[] = {
        {ib, 7, 19200, "19200", 6},    // "19200"
        {ib, 1, 300, "300", 7},        // a speed only the dialog offers
        {ia, 10, 115200, "115200", 6}, // back to the list's own speeds
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.baudText);
        SetShowModal([&](QDialog& d) {
            auto* dlg = qobject_cast<TFormSettings*>(&d);
            if (!dlg) return 0;
            dlg->setResult(0);
            dlg->FormActivate();
            dlg->findChild<QComboBox*>("cbNamePort")->setCurrentIndex(c.number);
            dlg->findChild<QComboBox*>("cbBaudratePort")->setCurrentIndex(c.baudItem);
            dlg->findChild<QPushButton*>("btnApply")->click();
            return dlg->result();
        });
        Form().findChild<QAction*>("menuSettings")->trigger();
        EXPECT_EQ(Records().link.portSettings.portNumber, c.number);
        EXPECT_EQ(Records().link.portSettings.baudRate, c.baud);
        EXPECT_EQ(cbName->currentText(), c.number == ib ? b : a);
        EXPECT_EQ(cbBaud->currentText(), c.baudText);
        EXPECT_EQ(cbBaud->count(), c.baudCount);
    }

    // Port B at 300 from the dialog, then "Открыть порт": B is opened (the
    // path does not exist, so the open fails with the port's own message).
    SetShowModal([&](QDialog& d) {
        auto* dlg = qobject_cast<TFormSettings*>(&d);
        if (!dlg) return 0;
        dlg->setResult(0);
        dlg->FormActivate();
        dlg->findChild<QComboBox*>("cbNamePort")->setCurrentIndex(ib);
        dlg->findChild<QComboBox*>("cbBaudratePort")->setCurrentIndex(1);
        dlg->findChild<QPushButton*>("btnSave")->click();
        return dlg->result();
    });
    Form().findChild<QAction*>("menuSettings")->trigger();
    EXPECT_TRUE(SettingsFile().contains(KeyLine("Name", QByteArray::number(ib)) + KeyLine("Baudrate", "300")));
    asked.clear();
    Find<QPushButton>("btnActionPort")->click();
    EXPECT_EQ(Records().link.portSettings.portNumber, ib);
    EXPECT_EQ(Records().link.portSettings.baudRate, 300);
    ASSERT_TRUE(Records().link.portThread.StopAndWait(5s));
    for (const TAsked& m : asked)
        EXPECT_NE(m.text, "Порт не выбран или не установлена скорость работы.\r\nВыберете порт и установите "
                          "скорость работы");
}

// The scan dialog moves the port through its line settings; the main
// window's settings come back afterwards.
TEST_F(GeneralTest, ScanButtonShowsTheScanAndKeepsTheLineSettings) {
    qputenv("KELVORA_PORTS", dir.filePath("ttyA").toUtf8());
    Start();
    auto* cbName = Find<QComboBox>("cbNamePort");
    cbName->setCurrentIndex(cbName->findText(dir.filePath("ttyA")));
    Find<QComboBox>("cbBaudratePort")->setCurrentIndex(4);
    TPortSettings& port = Records().link.portSettings;
    ASSERT_EQ(port.baudRate, 57600);
    int shown = 0;
    SetShowModal([&](QDialog& d) {
        auto* scan = qobject_cast<TFormScanDevice*>(&d);
        if (!scan) return 0;
        ++shown;
        EXPECT_TRUE(Records().link.client.scanActive);
        EXPECT_EQ(scan->PortSettings().baudRate, 57600);
        EXPECT_EQ(scan->GetBaudCode(), 3);
        port.baudRate = 9600;
        port.parity = 2;
        port.stopBits = 2;
        port.dataBits = 7;
        return 0;
    });
    Find<QPushButton>("btnScanDevice")->click();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(Records().link.client.scanActive);
    EXPECT_EQ(port.baudRate, 57600);
    EXPECT_EQ(port.parity, 0);
    EXPECT_EQ(port.stopBits, 0);
    EXPECT_EQ(port.dataBits, 8);
    EXPECT_TRUE(asked.empty());
}

// The acknowledgement of new RS-485 settings did not come within its wait:
// on Yes the values that were sent are adopted (never the edit image, which
// may have changed since), unless the device refused them meanwhile.
TEST_F(GeneralTest, WaitReplyQuestionAdoptsTheValuesSentOnYes) {
    struct TCase {
        uint16_t slot;
        int answer;
        std::array<uint16_t, 3> image;
        bool taken;
        uint32_t baud;
        bool refusedWhileAsking = false;
    };
    const TCase cases[] = {
        {kSlotCharger, kAnswerYes, {17, 7, 0x0102}, true, 9600},   // a baud code above 5 is taken as 0
        {kSlotCharger, kAnswerYes, {18, 2, 0x0000}, true, 38400},
        {kSlotCharger, kAnswerNo, {17, 2, 0x0000}, false, 115200},
        {kSlotCharger, kAnswerYes, {0, 2, 0x0000}, false, 115200},  // no valid address: nothing taken
        {kSlotCharger, kAnswerYes, {17, 1, 0x0300}, false, 115200},  // parity code 3: nothing taken
        {kSlotInverter, kAnswerYes, {5, 4, 0x0201}, true, 115200},
        {kSlotCellMonitor, kAnswerYes, {40, 1, 0x0000}, true, 19200},
        // The device refused the settings while the question was open.
        {kSlotInverter, kAnswerYes, {6, 1, 0x0000}, false, 115200, true},
    };
    // The sections of the slots above, in Settings.ini.
    const auto sectionOf = [](uint16_t slot) -> QByteArray {
        switch (slot) {
        case kSlotCharger: return "FERRANT_Settings";
        case kSlotInverter: return "VK_5170_Settings";
        case kSlotCellMonitor: return "BMS_Settings";
        default: ADD_FAILURE() << "no section for slot " << slot; return {};
        }
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " address " << c.image[0]);
        app.reset();
        QFile::remove(SettingsPath());
        Start();
        const QByteArray before = SettingsFile();
        const uint8_t oldAddress = Records().link.deviceTable.maps[c.slot]->address;
        uint16_t* image = Rs485WrittenImage(Records(), c.slot);
        ASSERT_NE(image, nullptr);
        std::copy(c.image.begin(), c.image.end(), image);
        // The edit image has moved on since the send: it is not what is taken.
        Bundle<TFerrantBundle>(Records()).data.editLink = {99, 3, 0x0000};
        Bundle<TVk5170Bundle>(Records()).data.linkEdit = {99, 3, 0x0000};
        Bundle<TBmsBundle>(Records()).data.linkEdit = {99, 3, 0x0000};
        Records().services.armWaitReply(c.slot);
        auto* timer = Form().findChild<QTimer*>("tmrWaitReply");
        ASSERT_TRUE(timer && timer->isActive());
        EXPECT_EQ(timer->interval(), 8000);
        timer->start(1);
        answers = {c.answer};
        asked.clear();
        if (c.refusedWhileAsking) {
            SetAsk([this](const QString& text, const QString& caption, TAskButtons buttons) {
                asked.push_back({text, caption, buttons});
                Records().services.stopWaitReply();   // the refusal arrives meanwhile
                return int(kAnswerYes);
            });
        }
        ASSERT_TRUE(test::WaitUntil([&] { return !asked.empty(); }, 2s));
        EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(asked[0].text, "Устройство не отвечает.\r\nВы хотите сохранить новые настройки");
        EXPECT_EQ(asked[0].caption, "Сообщение");
        EXPECT_EQ(asked[0].buttons, kAskYesNo);
        const TDeviceBusSettings& bus = Records().busSettings;
        const int address = c.taken ? c.image[0] : oldAddress;
        EXPECT_EQ(bus.address[c.slot], address);
        EXPECT_EQ(bus.baudRate[c.slot], c.baud);
        EXPECT_EQ(Records().link.deviceTable.maps[c.slot]->address, address);
        if (c.taken) {
            EXPECT_EQ(bus.parity[c.slot], c.image[2] >> 8);
            EXPECT_EQ(bus.stopBits[c.slot], c.image[2] & 0xFF);
        }
        if (c.image[1] > 5 && c.answer == kAnswerYes) { EXPECT_EQ(image[1], 0); }
        // Yes saves the settings file (also when nothing was taken), No leaves it.
        const QByteArray after = SettingsFile();
        if (c.answer == kAnswerNo) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_TRUE(after.contains(sectionOf(c.slot) + "\r\n" +
                                       KeyLine("Address", QByteArray::number(address)) +
                                       KeyLine("Baudrate", QByteArray::number(c.baud))));
        }
        if (c.refusedWhileAsking) SetUp();
    }
    // The slots that take no new line settings have no image.
    for (uint16_t slot : {uint16_t(kSlotCellMonitorV4), uint16_t(kSlotRemotePanel), uint16_t(kSlotUps)})
        EXPECT_EQ(Rs485WrittenImage(Records(), slot), nullptr) << slot;
}

// The RS-485 block of the inverter goes out one register per frame: every
// frame arms the wait, and a wait already running keeps its time.
TEST_F(GeneralTest, WaitReplyTimerKeepsItsTimeWhenArmedAgain) {
    Start();
    auto* timer = Form().findChild<QTimer*>("tmrWaitReply");
    ASSERT_NE(timer, nullptr);
    // Its remaining time read to the millisecond.
    timer->setTimerType(Qt::PreciseTimer);
    Records().services.armWaitReply(kSlotInverter);
    ASSERT_TRUE(timer->isActive());
    std::this_thread::sleep_for(300ms);
    Records().services.armWaitReply(kSlotInverter);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 8000);
    // At least 300 ms of the 8000 have gone; a restarted timer would show
    // all of them again.
    EXPECT_LE(timer->remainingTime(), 7700);
    EXPECT_EQ(Records().waitReply.slot, kSlotInverter);
    // Stopped (acknowledged), the next arming starts a new wait.
    timer->stop();
    Records().services.armWaitReply(kSlotCharger);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), 7000) << "a new wait of 8000 ms";
    EXPECT_EQ(Records().waitReply.slot, kSlotCharger);
}

// The firmware loader's device list as the program builds it: every item
// takes "[R]" from its slot's enabled flag and "[C]" from its own device's
// link, the charger's item too.
TEST_F(GeneralTest, FirmwareLoaderListMarksEveryDeviceFromItsOwnSlot) {
    WriteSettings({kSlotCharger, kSlotInverter});
    Start();
    auto* list = app->FormBootLoader.form->findChild<QComboBox*>("cbDeviceList");
    ASSERT_NE(list, nullptr);
    struct TCase { uint8_t charger, inverter, cellMonitor, panel; std::array<const char*, 4> items; };
    const TCase cases[] = {
        {kDataUnavailable, kDataUnavailable, kDataUnavailable, kDataUnavailable,
         {"Феррант [R]", "ВК-5170 [R]", "КМУ ", "ЛК-5 "}},
        {0, kDataUnavailable, kDataUnavailable, kDataUnavailable,
         {"Феррант [R][C]", "ВК-5170 [R]", "КМУ ", "ЛК-5 "}},
        {kDataUnavailable, 0, 0, 0, {"Феррант [R]", "ВК-5170 [R][C]", "КМУ [C]", "ЛК-5 [C]"}},
    };
    for (const TCase& c : cases) {
        Bundle<TFerrantBundle>(Records()).data.flags = c.charger;
        Bundle<TVk5170Bundle>(Records()).data.flags = c.inverter;
        Bundle<TBmsBundle>(Records()).data.flags = c.cellMonitor;
        Bundle<TRcontrolBundle>(Records()).data.flags = c.panel;
        auto* loader = qobject_cast<TFormBootLoader*>(app->FormBootLoader.form.get());
        ASSERT_NE(loader, nullptr);
        loader->FormActivate();
        ASSERT_EQ(list->count(), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(list->itemText(i), QString::fromUtf8(c.items[size_t(i)])) << i;
    }
}

// What the dispatcher and the port thread ask of the shell.
TEST_F(GeneralTest, ServicesOfTheDispatcherAndThePortThread) {
    Start();
    EXPECT_EQ(Records().services.progress, static_cast<TProgressView*>(app->FormProcess.get()));
    // New line settings acknowledged by a device: taken over and saved.
    TRs485Adoption adoption;
    adoption.slot = kSlotInverter;
    adoption.address = 9;
    adoption.baudRate = 19200;
    adoption.parity = 2;
    adoption.stopBits = 1;
    Records().services.adoptRs485(adoption);
    EXPECT_EQ(Records().busSettings.address[kSlotInverter], 9);
    EXPECT_EQ(Records().busSettings.baudRate[kSlotInverter], 19200u);
    EXPECT_TRUE(SettingsFile().contains("VK_5170_Settings\r\n" + KeyLine("Address", "9") +
                                        KeyLine("Baudrate", "19200") + KeyLine("DataBits", "8") +
                                        KeyLine("Parity", "ODD") + KeyLine("StopBits", "2b")));
    // A poll start begins the charger's error tracking afresh.
    Bundle<TFerrantBundle>(Records()).errors.err = 5;
    Bundle<TFerrantBundle>(Records()).errors.errBig = 7;
    Records().link.poll.onStart();
    EXPECT_EQ(Bundle<TFerrantBundle>(Records()).errors.err, 0);
    EXPECT_EQ(Bundle<TFerrantBundle>(Records()).errors.errBig, 0);
    // A box of the port thread is shown after its call has returned.
    Records().link.client.Message("Ошибка открытия порта", "Предупреждение");
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(test::WaitUntil([&] { return !asked.empty(); }, 1s));
    EXPECT_EQ(asked[0].text, "Ошибка открытия порта");
    EXPECT_EQ(asked[0].caption, "Предупреждение");
    // Status lines of the port thread.
    const QDateTime t(QDate(2024, 3, 8), QTime(9, 7, 5, 42));
    const TWallTime when{std::chrono::milliseconds(t.toMSecsSinceEpoch())};
    Records().link.client.StatusLine(2, when);
    Records().link.client.ErrorLine(5, "Ошибка ввода/вывода", when);
    EXPECT_EQ(Find<QPlainTextEdit>("reStatusPort")->toPlainText(),
              "09:07.05.042  Порт закрыт\n09:07.05.042  5  Ошибка ввода/вывода");
}

TEST_F(GeneralTest, StatusPageTogglesAndClears) {
    Start();
    auto* status = Find<QToolButton>("tbtnStatusPort");
    auto* pnlVoid = Find<QWidget>("pnlVoid");
    auto* pnlStatus = Find<QWidget>("pnlStatusPort");
    status->click();
    EXPECT_TRUE(pnlVoid->isHidden());
    EXPECT_FALSE(pnlStatus->isHidden());
    status->click();
    EXPECT_FALSE(pnlVoid->isHidden());
    EXPECT_TRUE(pnlStatus->isHidden());
    auto* log = Find<QPlainTextEdit>("reStatusPort");
    log->appendPlainText("12:00.00.000  Порт открыт");
    Find<QPushButton>("btnStatusPortClear")->click();
    EXPECT_TRUE(log->toPlainText().isEmpty());
    EXPECT_EQ(Find<QPushButton>("btnStatusPortClipboard")->text(), "Копировать в буфер");
    EXPECT_EQ(Find<QPushButton>("btnStatusPortClear")->text(), "Очистить");
}

TEST_F(GeneralTest, ClosingWithThePortClosedAsksNothingAndFreesTheMaps) {
    Start();
    bool closed = false;
    app->onClosed = [&] { closed = true; };
    Form().show();
    Form().findChild<QAction*>("menuFileExit")->trigger();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(asked.empty());
    for (const TRegisterMapRef& map : Records().link.deviceTable.maps) EXPECT_FALSE(map);
}

TEST(StatusTime, HoursMinutesSecondsMilliseconds) {
    const QDateTime t(QDate(2024, 3, 8), QTime(14, 5, 9, 7));
    const TWallTime when{std::chrono::milliseconds(t.toMSecsSinceEpoch())};
    EXPECT_EQ(StatusTimeText(when), "14:05.09.007");
}

}  // namespace
}  // namespace kelvora
