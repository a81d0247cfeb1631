#include "devices/solarcharger/ui/chrgsun.h"
#include "shell/loadercontrol.h"
#include "shell/loaderwindow.h"
#include "shell/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWindow>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QSerialPortInfo>
#include <QStyleFactory>
#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QVBoxLayout>

#include "devices/charger/ferrant.h"
#include "devices/inverter/ui/dcacboxorv.h"
#include "shell/devicetable.h"
#include "link/serialport.h"
#include "link/devicescan.h"
#include "shell/monitorwindow.h"
#include "shell/scandialog.h"
#include "platform/programfolder.h"
#include "shell/about.h"
#include "ui/aboutdevice.h"
#include "ui/devicepanel.h"
#include "ui/fieldstyle.h"
#include "ui/progresswindow.h"
#include "ui/ask.h"
#include "common/csvlog.h"
#include "shell/mainwindow.h"
#include "ui/passworddialog.h"
#include "shell/splash.h"
#include "shell/settingsdialog.h"
#include "shell/statwindow.h"

namespace kelvora {

TFormPlaceholder::TFormPlaceholder(const QString& name, const QString& caption, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(name);
    setWindowTitle(caption);
    resize(480, 200);
    labNote = new QLabel(this);
    labNote->setObjectName(QStringLiteral("labNote"));
    labNote->setAlignment(Qt::AlignCenter);
    labNote->setWordWrap(true);
    labNote->setText(QStringLiteral("%1\n\nЭта панель появится в следующей версии программы.").arg(caption));
    auto* box = new QVBoxLayout(this);
    box->addWidget(labNote);
}

void TFormPlaceholder::ShowServiceView() {
    serviceView_ = true;
    labNote->setText(labNote->text() + QStringLiteral("\n(сервисный режим)"));
}

TKelvora::TKelvora() = default;

TKelvora::~TKelvora() {
    // The port thread ends first: nothing it reaches may go before it.
    TLink& link = records.link;
    if (link.portThread.Alive()) link.portThread.StopAndWait(std::chrono::seconds(10));
    link.client.listeners = TLinkListeners{};
    link.client.scanActive = false;
    for (auto& device : records.devices) device->DetachViews();
    records.services = TDispatchServices{};
    // The forms go in the reverse order of their creation.
    FormAboutDevice.reset();
    FormScanDevice.reset();
    scanDriver.reset();
    FormBootLoader.form.reset();
    FormProcess.reset();
    FormDcacBoxOrv.reset();
    for (auto panel = panels.rbegin(); panel != panels.rend(); ++panel) panel->form.reset();
    FormSettings.reset();
    FormStat.form.reset();
    FormAbout.reset();
    FormPassword.reset();
    FormChrgSun.form.reset();
    FormMonitorPort.form.reset();
    FormScreen.reset();
    FormGeneral.reset();
}

void InstallSystemPortLister() {
    SetSystemPortLister([] {
        std::vector<std::string> names;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            names.push_back(info.portName().toStdString());
        return names;
    });
}

namespace {

// The program's hints never hide by themselves: shown for an hour, they go
// when the mouse leaves the control.
class THintKeeper : public QObject {
public:
    using QObject::QObject;
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->toolTip().isEmpty()) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, widget->rect(), 3600 * 1000);
        return true;
    }
};

TPanelForm Placeholder(const char* name, const char* caption) {
    TPanelForm panel;
    auto* form = new TFormPlaceholder(QString::fromLatin1(name), QString::fromUtf8(caption));
    panel.form.reset(form);
    panel.showServiceView = [form] { form->ShowServiceView(); };
    return panel;
}

}  // namespace

std::unique_ptr<TKelvora> StartUp() {
    InstallSystemPortLister();
    auto app = std::make_unique<TKelvora>();
    if (QCoreApplication* core = QCoreApplication::instance()) {
        app->hintKeeper = std::make_unique<THintKeeper>();
        core->installEventFilter(app->hintKeeper.get());
    }
    TApplicationRecords& records = app->records;
    records.message = ShowMessage;
    // A CSV log that cannot be written says so once per logging run, on the
    // main thread when its writer's result comes; the box opens after the
    // log has taken that result.
    DeviceLogFile::SetDefaultFailureReport([](const QString& text) {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [text] { ShowMessage(text, QStringLiteral("Предупреждение")); });
    });
    LoadMakerContacts(ProgramFilePath(QStringLiteral("Maker.ini")), app->contacts);
    FerrantInitTexts();

    // The main window first: its creation builds the records.
    app->FormGeneral = std::make_unique<TFormGeneral>(*app);
    StartUpRecords(records);
    app->FormGeneral->FormCreate();

    app->FormScreen = std::make_unique<TFormScreen>(app->contacts);
    {
        auto* monitor = new TFormMonitorPort();
        monitor->message = ShowMessage;
        app->FormMonitorPort.form.reset(monitor);
        MonitorPortAttach(records.link.client, *monitor);
    }
    app->FormChrgSun.form = std::make_unique<TFormChrgSun>();
    app->FormPassword = std::make_unique<TFormPassword>();
    app->FormAbout = std::make_unique<TFormAbout>(app->contacts);
    app->FormStat.form = std::make_unique<TFormStat>();
    app->FormSettings = std::make_unique<TFormSettings>(records.link.portSettings, records.busSettings,
                                                        [form = app->FormGeneral.get()] { return form->PortOpenState(); });
    // The device panels: the device's own where it has one, else a window
    // that tells what will be there.
    for (const TDeviceRow& row : DeviceRows()) {
        TPanelForm& panel = app->panels[row.profile.slot];
        if (const auto makePanel = DevicePanelRows()[row.profile.slot].makePanel)
            panel = makePanel(records, *app->FormGeneral);
        else if (row.profile.panelForm)
            panel = Placeholder(row.profile.panelForm, row.profile.panelCaption);
        // Device passwords are asked with the program's one password form.
        if (auto* device = qobject_cast<TDevicePanel*>(panel.form.get()))
            device->SetPasswordDialog(app->FormPassword.get());
    }
    app->FormDcacBoxOrv = std::make_unique<TFormDcacBoxOrv>();
    app->FormProcess = std::make_unique<TFormProcess>();
    {
        // The firmware loader: the devices it lists; those with a boot loader
        // hand every boot-loader step of their slot to the window's step handling.
        auto* loader = new TFormBootLoader(records.link);
        TBootLoaderControl& control = loader->Control();
        control.message = ShowMessage;
        control.busSettings = &records.busSettings;
        for (int item = 0; item < BootLoaderItemCount(); ++item) {
            // Every item shows its own link; the devices with a boot loader
            // also hand its steps to the window.
            TDeviceBundle& device = *records.devices[BootLoaderItemSlot(item)];
            control.devices[size_t(item)] = BootLoaderDeviceOf(device);
            if (device.profile.bootLoader) device.AttachBootLoader(loader);
        }
        app->FormBootLoader.form.reset(loader);
        app->FormBootLoader.showServiceView = [loader] { loader->ShowServiceView(); };
    }
    app->scanDriver = std::make_unique<TScanDriver>(records.link);
    app->FormScanDevice = std::make_unique<TFormScanDevice>(*app->scanDriver);
    app->FormScanDevice->message = ShowMessage;
    app->showScanDevice = [form = app->FormScanDevice.get()] { ShowScanDevice(*form); };
    app->FormAboutDevice = std::make_unique<TFormAboutDevice>();

    // What the dispatcher shows and asks of the shell.
    TFormGeneral* general = app->FormGeneral.get();
    records.services.progress = app->FormProcess.get();
    // The progress of a write opens over the panel of the device written
    // (the main window while that panel is closed).
    app->FormProcess->owner = [app = app.get(), &records]() -> QWidget* {
        const uint16_t slot = records.link.deviceTable.current;
        QWidget* panel = slot < app->panels.size() ? app->panels[slot].form.get() : nullptr;
        return panel && panel->isVisible() ? panel : app->FormGeneral.get();
    };
    QTimer* waitReply = general->findChild<QTimer*>(QStringLiteral("tmrWaitReply"));
    records.services.armWaitReply = [&records, waitReply](uint16_t slot) {
        records.waitReply = {slot, true};
        // The wait counts from the first frame of the new line settings: a
        // block sent in several frames does not push the question back.
        // (Setting the interval of a running QTimer would restart it.)
        if (!waitReply->isActive()) waitReply->start(kWaitReplyMs);
    };
    records.services.stopWaitReply = [&records, waitReply] {
        records.waitReply.pending = false;
        waitReply->stop();
    };
    return app;
}

std::unique_ptr<TKelvora> StartUpBehindSplash(TFormScreen& splash, const std::function<void()>& shown) {
    // The splash first: on screen and painted before the forms are built.
    splash.show();
    QElapsedTimer exposing;
    exposing.start();
    while (!(splash.windowHandle() && splash.windowHandle()->isExposed()) && exposing.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    splash.repaint();
    if (shown) shown();
    // The forms are built while the splash stands; the main window follows
    // when its time is up.
    std::unique_ptr<TKelvora> app = StartUp();
    // Wait in an event loop of its own: processEvents with a time limit
    // ignores WaitForMoreEvents and would spin a core for the splash's time.
    if (splash.SplashRunning()) {
        QEventLoop wait;
        QObject::connect(&splash, &TFormScreen::SplashElapsed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    splash.hide();
    app->FormGeneral->show();
    return app;
}

void ApplyEmeraldLightSlate(QApplication& app) {
    app.setStyle(new TFieldStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QColor slate(0x2B, 0x3A, 0x47);
    const QColor window(0xE6, 0xEB, 0xEE);
    const QColor button(0xD8, 0xE0, 0xE5);
    const QColor emerald(0x1E, 0x9E, 0x6A);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, slate);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF1, 0xF4, 0xF6));
    p.setColor(QPalette::Text, slate);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, slate);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, emerald);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, emerald.darker(120));
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xEE, 0xF2, 0xF4));
    p.setColor(QPalette::Mid, QColor(0xA9, 0xB5, 0xBE));
    p.setColor(QPalette::Dark, QColor(0x7D, 0x8B, 0x96));
    p.setColor(QPalette::Shadow, QColor(0x4A, 0x57, 0x62));
    // Hints on lime.
    p.setColor(QPalette::ToolTipBase, QColor(0, 255, 0));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(0x7D, 0x8B, 0x96));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x93, 0x9E, 0xA6));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    app.setPalette(p);
}

bool LoadQtRussian(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    return true;
}

}  // namespace kelvora
