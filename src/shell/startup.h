// The program's start-up: the records, then every form, the main window
// first. main() shows the splash, runs this and then the event loop; tests
// run it in-process.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QWidget>

#include "shell/aboutinfo.h"
#include "shell/apprecords.h"

class QApplication;
class QLabel;

namespace kelvora {

struct TScanDriver;
class TFormAbout;
class TFormAboutDevice;
class TFormGeneral;
class TFormPassword;
class TFormProcess;
class TFormScanDevice;
class TFormScreen;
class TFormSettings;

// A panel or window behind a tool button: the form, and what the service
// access code shows on it.
struct TPanelForm {
    std::unique_ptr<QWidget> form;
    std::function<void()> showServiceView;
};

// Stands for a panel that is not built yet: a window with the panel's
// caption that tells what will be there.
class TFormPlaceholder : public QWidget {
    Q_OBJECT
public:
    TFormPlaceholder(const QString& name, const QString& caption, QWidget* parent = nullptr);
    void ShowServiceView();
    bool ServiceViewShown() const { return serviceView_; }
private:
    QLabel* labNote = nullptr;
    bool serviceView_ = false;
};

// Everything the program holds, in one place.
struct TKelvora {
    TKelvora();
    ~TKelvora();
    TKelvora(const TKelvora&) = delete;
    TKelvora& operator=(const TKelvora&) = delete;

    TApplicationRecords records;
    TMakerContacts contacts;

    // Forms, in the order they are created.
    std::unique_ptr<TFormGeneral> FormGeneral;
    std::unique_ptr<TFormScreen> FormScreen;   // "О разработчике"
    TPanelForm FormMonitorPort;
    TPanelForm FormChrgSun;
    std::unique_ptr<TFormPassword> FormPassword;
    std::unique_ptr<TFormAbout> FormAbout;
    TPanelForm FormStat;
    std::unique_ptr<TFormSettings> FormSettings;
    // The device panels by slot (FormChrgNet, FormDcacBox, FormKmu,
    // FormKmu_v4, FormUps_7_900; empty for a device without a panel).
    std::array<TPanelForm, kSlotCount> panels;
    // The inverter's second form: built with the others, never shown.
    std::unique_ptr<QWidget> FormDcacBoxOrv;
    std::unique_ptr<TFormProcess> FormProcess;
    TPanelForm FormBootLoader;
    std::unique_ptr<TScanDriver> scanDriver;
    std::unique_ptr<TFormScanDevice> FormScanDevice;
    std::unique_ptr<TFormAboutDevice> FormAboutDevice;

    // Hints stay until the mouse leaves their control (installed on the application).
    std::unique_ptr<QObject> hintKeeper;

    // The device scan dialog, shown modally by the scan button with the port
    // closed (ShowScanDevice: the line settings come back afterwards).
    std::function<void()> showScanDevice;
    // The main window has closed for good: the program ends.
    std::function<void()> onClosed;
};

// The start-up of the program without the splash and the event loop: the
// records (defaults, Settings.ini, device table), the port lister, the
// forms, the views of the slot handlers and the dispatcher's services.
std::unique_ptr<TKelvora> StartUp();

// main()'s start-up: the splash (its 4000 ms), the start-up built while it
// stands, the main window shown when it ends. shown is called once the
// splash is on screen.
std::unique_ptr<TKelvora> StartUpBehindSplash(TFormScreen& splash, const std::function<void()>& shown = {});

// The port list of the machine (QSerialPortInfo), installed by StartUp.
void InstallSystemPortLister();
// Fusion with the palette of the style "Emerald Light Slate" (light slate
// greys, emerald highlight, lime hints).
void ApplyEmeraldLightSlate(QApplication& app);
// Qt's own Russian texts of the standard buttons. True when loaded.
bool LoadQtRussian(QApplication& app);

}  // namespace kelvora
