// The frame every device panel is built on (TDevicePanel): the tool bar of
// pages, the register table page, the Modbus link icon, the status bar whose
// panel 4 carries the command confirmation, the message boxes and the
// refusal "Устройство не доступно", sending a command, the service view, the
// device-information dialog, the settings page with its source indicator and
// file name, and the settings buttons that are enabled only while the
// settings page is shown.
//
// A panel is this frame plus its own pages: it creates the pages it has,
// hands them to SetPage, builds the tool bar, and answers Unavailable and
// AboutDeviceInfo for its device. Layout: tool bar on top, status bar at the
// bottom, the control panel (if any) above the status bar, the page in
// between; PageResized places a page's (or the control panel's) own
// controls after every layout pass and every resize of it.
//
// The panel reaches the register map only through its device's bundle
// (`device`, see link/deviceprofile.h), which takes RegisterMapLock(), runs
// the unit's encoding and wakes the poll cycle: blocks queued for writing
// (QueueWrite: the settings exchange's Send), a command (QueueCommand, which
// SendCommand uses), a block read once (ReadOnce: journals), registers
// marked and queued from the edit image (QueueRequested: calibration) or
// marked for the next write (MarkRequested: defaults). No panel takes the
// lock or encodes a block itself. A panel built without its device (null
// `device`) queues nothing: Send says "Устройство не доступно", commands
// and reads go nowhere.
//
// Message boxes and questions go through the replaceable hook `ask`, the file
// dialogs through `chooseFile`, modal dialogs through `showModal`, so that
// tests answer them. Everything runs on the main thread.
//
// The settings exchange (Receive, Default, Open, Save, Undo, Send) is the
// base's, the same for every device. A panel that has a settings editor:
//   1. declares its settings blocks in SettingsStateRef() in its constructor,
//      in the order Send writes them (TSettingsState::Add: map index, role,
//      and spans of the read, edit, file and written images of its data
//      record), and calls UseSettingsExchange with its exchange row
//      (TSettingsExchangeRow: its settings file, what Default and Undo do,
//      its texts) and its panel state's logging options;
//   2. asks nothing of its own about what arrived: whether a block holds
//      this run's values is the slot's arrival record, kept by the reply
//      dispatch (Arrived, SettingsBlockReceived);
//   3. overrides RefreshSettingsPage (refill every control from the edit
//      images), and where its device has them the hooks
//      RefuseSettingsAction (a gate of its own: firmware version, protected
//      mode), LoadSettingsDefaults, CheckSettingsBeforeSend with
//      SettingsPagePlace/SetSettingsPagePlace, ShowSettingsBlock,
//      SettingsPageFilled;
//   4. has its pages change only the edit images (an OnRequest block is
//      marked by its page: SettingsStateRef().Find(block)->marked = true) and
//      the logging options' edited half (TPanelLoggingOptions::EditMask/EditLimit).
// Send hands the blocks to write to the bundle's QueueWrite, which encodes
// them from their edit images as the device's unit does. The panel does not
// override the tbtnSettings...Click handlers then.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "common/settingsstate.h"
#include "link/registermap.h"
#include "ui/linkicon.h"
#include "ui/registertable.h"

class QButtonGroup;
class QDialog;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;

namespace kelvora {

class TDeviceBundle;
class TFormPassword;
class TPanelStatusBar;
class DeviceSettingsFile;

// What the settings exchange does for one device: data of its profile row.
struct TSettingsExchangeRow {
    // The device's settings file (null: Open and Save do nothing). The file
    // holds the Settings blocks' images one after the other.
    const DeviceSettingsFile* file = nullptr;
    // Save writes edit images that hold no real values (false: it refuses
    // with "Настройки не определены").
    bool saveUnreal = true;
    // Default loads the defaults (LoadSettingsDefaults) after "Да"; false:
    // the question is asked but neither answer changes anything.
    bool defaults = true;
    // Undo fills the edit images again (from the file when the settings came
    // from one, else from the device); false: Undo does nothing.
    bool undo = false;
    // What Compare says; empty: Compare does nothing.
    QString compareText = QStringLiteral("Обработчик не реализован");
    // Receive is refused (with this text) until every block arrived whole;
    // empty: Receive takes the read images as they are.
    QString receiveNotYet;
    // Highest baud code the device's RS-485 editor offers.
    uint16_t linkBaudMax = 5;
    // Send without real settings: why it is refused, naming what can be done.
    QString nothingToSend;
    // The same while the default button is hidden (a service-only button
    // outside the service view); empty: nothingToSend.
    QString nothingToSendWithoutDefaults;
    // The check before sending changed %1 values: the question.
    QString checkedQuestion;
};

// The settings actions a device may refuse on its own (RefuseSettingsAction).
enum class TSettingsAction { Receive, Send, Default };

// The refusal of an action while the device is without link.
inline const QString kUnavailableText = QStringLiteral("Устройство не доступно");
// The progress window's caption while settings blocks are written.
inline const QString kSavingSettingsCaption = QStringLiteral("Сохранение настроек");

// Texts of the settings exchange.
inline const QString kSettingsDefaultQuestion = QStringLiteral("Вы желаете установить настройки по умолчанию?");
// After the refusal of Send: the rows no opened settings file has named.
inline const QString kSettingsFileRowsMissing = QStringLiteral("\r\nНе заданы файлом настроек: ");
inline const QString kSettingsLinkNotRead = QStringLiteral("Настройки RS-485 не прочитаны из устройства: они не переданы.");
inline const QString kSettingsLinkInvalid = QStringLiteral("Не корректные настройки RS-485: они не переданы.");
inline const QString kSettingsOnRequestNotRead =
    QStringLiteral("Скрытые настройки не прочитаны из устройства: они не переданы.");

// Buttons of a message box.
enum class TPanelButtons { Ok, YesNo };
// A message box or question: true for OK or Yes.
using TPanelAsk = std::function<bool(const QString& text, const QString& caption, TPanelButtons buttons)>;
// A file dialog: save or open, starting folder and filter; empty when cancelled.
using TPanelChooseFile = std::function<QString(bool save, const QString& folder, const QString& filter)>;

// The pages a panel's tool bar can switch to, in tool-bar order.
enum TPanelPage : int {
    kPageTable,        // tbtnTable "Таблица"
    kPageGeneral,      // tbtnDeviceGeneral "Рабочий режим"
    kPageInner,        // tbtnInner "Внутренний режим"
    kPageSettings,     // tbtnDeviceSettings "Настройки"
    kPageErrorList,    // tbtnDeviceErrorList "Журнал аварий"
    kPageErrorStatus,  // tbtnDeviceErrorStatus "Аварии"
    kPageStat,         // tbtnDeviceStat "Статистика"
    kPageCount,
};

// The settings buttons, in tool-bar order after the separator.
enum TPanelSettingsButton : int {
    kSettingsOpen,     // tbtnSettingsOpen "Открыть"
    kSettingsSave,     // tbtnSettingsSave "Сохранить"
    kSettingsCompare,  // tbtnSettingsCompare "Сравнить"
    kSettingsReceive,  // tbtnSettingsReceive "Прочитать"
    kSettingsSend,     // tbtnSettingsSend "Передать"
    kSettingsDefault,  // tbtnSettingsDefault "По умолчанию"
    kSettingsUndo,     // tbtnSettingsUndo "Отмена"
    kSettingsButtonCount,
};

// What the device-information dialog shows.
struct TAboutDeviceInfo {
    uint16_t typeIndex = 0;
    uint32_t firmwareVersion = 0;
    uint32_t serialNumber = 0;
};

class TDevicePanel : public QWidget {
    Q_OBJECT
public:
    ~TDevicePanel() override;

    // Hooks. ask: message boxes and questions (default: the program's Ask).
    // storeSettings: saves the program settings file after Send made new
    // logging options active. showModal: shows a dialog modally (default:
    // ShowModal). chooseFile: the settings-file dialogs. now: the panel's
    // clock.
    TPanelAsk ask;
    // The device's bundle: every step the panel takes on the register map
    // goes through it (QueueWrite, QueueCommand, ReadOnce, QueueRequested,
    // MarkRequested), and the bundle wakes the poll cycle. Null in a panel
    // built without its device: then nothing is queued.
    TDeviceBundle* device = nullptr;
    std::function<void()> storeSettings;
    std::function<int(QDialog&)> showModal;
    TPanelChooseFile chooseFile;
    std::function<QDateTime()> now;

    // The device is without link ("Устройство не доступно").
    virtual bool Unavailable() const = 0;
    // The values of the block are not the device's present ones: it is
    // without link, or the block has not arrived whole in this run (since
    // the port opened, since the device came back, since the firmware
    // loader gave its slot back).
    bool NotLive(uint16_t block) const { return Unavailable() || !Arrived(block); }

    // The program's one password form, with which the panel asks device
    // passwords; a panel built alone makes a form of its own when it first
    // asks.
    void SetPasswordDialog(TFormPassword* dialog) { passwordDialog_ = dialog; }

    // Link icon: grey (no port), or by the link-changed byte and the
    // unavailable bit after a transaction; red when the port opened.
    void ShowLinkIdle();
    void ShowLinkLost();
    void ShowLinkState(uint8_t linkChanged);
    void ShowLinkHeld();
    // The read-only value fields ("eDevice...") of a page: red while the
    // device is without link, the window colour while it answers.
    static void ColorLiveValues(QWidget* page, bool unavailable);
    // One live value field: red with black text while the device is without
    // link (readable alike on every panel), the window colour while it answers.
    static void ColorLiveValue(QLineEdit* edit, bool unavailable);

    // Service access accepted: the service controls appear (for good).
    void ShowServiceView();
    bool ServiceView() const { return serviceView_; }

    // The page buttons and the about button (as their clicks). A page button
    // without a page of its own only disables the settings buttons.
    void tbtnTableClick() { PageClick(kPageTable); }
    void tbtnDeviceGeneralClick() { PageClick(kPageGeneral); }
    void tbtnInnerClick() { PageClick(kPageInner); }
    void tbtnDeviceSettingsClick() { PageClick(kPageSettings); }
    void tbtnDeviceErrorListClick() { PageClick(kPageErrorList); }
    void tbtnDeviceErrorStatusClick() { PageClick(kPageErrorStatus); }
    void tbtnDeviceStatClick() { PageClick(kPageStat); }
    void tbtnAboutDeviceClick();

    // Settings buttons (as their clicks): the settings exchange when the
    // panel uses it, else nothing (a panel may override those it has).
    virtual void tbtnSettingsOpenClick();
    virtual void tbtnSettingsSaveClick();
    virtual void tbtnSettingsCompareClick();
    virtual void tbtnSettingsReceiveClick();
    virtual void tbtnSettingsSendClick();
    virtual void tbtnSettingsDefaultClick();
    virtual void tbtnSettingsUndoClick();

    // The settings the exchange keeps (blocks, sources, real values).
    const TSettingsState& SettingsState() const { return settings_; }
    // Refills every control of the settings page from the edit images.
    virtual void RefreshSettingsPage() {}

    // The status bar's panel 4 (the bar's message when it has fewer panels):
    // command confirmations and their errors.
    void ShowCommandText(const QString& text);

protected:
    // name: the panel's object name; caption: its window caption.
    TDevicePanel(const QString& name, const QString& caption, TPictureLoader pictures, QWidget* parent);

    // ---- Creation (from the panel's constructor) ----
    // A page of the panel (its object name), hidden until shown.
    QWidget* MakePage(const char* name);
    void SetPage(TPanelPage page, QWidget* widget);
    // The tool bar with the page buttons of `pages` (in tool-bar order), the
    // about button, a separator and the seven settings buttons. Buttons
    // listed in serviceOnly stay hidden until the service view.
    void BuildToolBar(const char* name, std::span<const TPanelPage> pages, std::span<const TPanelPage> servicePages,
                      std::span<const TPanelSettingsButton> serviceSettings);
    QToolButton* PageButton(TPanelPage page) const { return pageButtons_[size_t(page)]; }
    QToolButton* SettingsButton(TPanelSettingsButton b) const { return settingsButtons_[size_t(b)]; }
    QWidget* ToolBar() const { return toolBar_; }
    // The protected-mode button tbtnDeviceKeyMode (icon only, hint
    // "Защищённый режим") after a second separator at the end of the tool
    // bar; the panel connects it and gives it its picture.
    QToolButton* AddKeyModeButton();
    // The register table page pnlTable with its grid sgTable (headers: the
    // column captions; blocks: the rows of every block).
    QWidget* BuildTablePage(const QStringList& headers, std::vector<TRegisterTableBlock> blocks);
    TRegisterTableView* Table() const { return sgTable_; }
    // The settings page pnlSettings: the source indicator imgStatusSettings
    // and the file name eFileSettingsName over the sheets pcDeviceSettings.
    QWidget* BuildSettingsPage();
    QWidget* AddSettingsSheet(const char* name, const QString& caption, bool serviceOnly = false);
    QTabWidget* SettingsSheets() const { return sheets_; }
    // The status bar (count panels width wide; 0 for none).
    void BuildStatusBar(const char* name, int count, int width);
    TPanelStatusBar* StatusBar() const { return statusBar_; }
    // The command confirmation's panel holds the widest of these texts
    // whole (the panel opens as wide as that needs).
    void FitCommandTexts(const QStringList& texts);
    // The link icon (where the panel places it).
    TLinkIcon* MakeLinkIcon(const char* name, QWidget* parent);
    // The control panel under the pages.
    void SetControlPanel(QWidget* panel);
    // A control that appears only in the service view.
    void AddServiceControl(QWidget* control) { serviceControls_.push_back(control); }
    // Shows `start` and sets the window's least and first size: width and
    // height are the least; the panel opens as wide as its widest page and
    // as high as its tallest page need, within the work area of its screen,
    // and keeps that width on every page.
    void FinishCreation(TPanelPage start, int width, int height);
    // Opens the panel at least this large (a size its maker gave beyond
    // the least one), within the work area of its screen.
    void OpenAtLeast(int width, int height);

    // ---- Pages ----
    void ShowPage(TPanelPage page);
    QWidget* Page(TPanelPage page) const { return pages_[size_t(page)]; }
    // The settings page was opened (after it was shown).
    virtual void SettingsPageOpened() {}
    // The service controls have just appeared.
    virtual void ServiceViewShown() {}
    // A page or the control panel was laid out or resized.
    virtual void PageResized(QWidget* /*page*/) {}

    // ---- Register table ----
    // The column of values read (2) or written (1) of a block, for the
    // registers of the map's exchange; nothing without an image.
    void ShowTableColumn(uint16_t block, bool written, const uint16_t* image, size_t count,
                         const TDeviceRegisterMap& map);

    // ---- Settings exchange (see the file comment) ----
    void UseSettingsExchange(const TSettingsExchangeRow& row, TPanelLoggingOptions* logging);
    TSettingsState& SettingsStateRef() { return settings_; }
    TPanelLoggingOptions* Logging() const { return logging_; }
    // Every register of the block arrived in this run.
    virtual bool SettingsBlockReceived(uint16_t block) const { return Arrived(block); }
    // The slot's arrival record, kept by the reply dispatch (nothing without
    // the device): every register of the block, or registers first .. first
    // + count - 1 of it, arrived since the port opened and since the device
    // last came back from being unavailable.
    bool Arrived(uint16_t block) const;
    // The rows of the settings blocks that no opened file has named, as the
    // second part of Send's refusal (empty unless the page holds a file's).
    QString MissingFileRows() const;
    bool Arrived(uint16_t block, uint16_t first, uint16_t count) const;
    // The record's run count: it moves on whenever what arrived is forgotten.
    uint32_t ArrivalRun() const;
    // The default settings can be loaded in the view and mode shown (the
    // default button is not a hidden service control; a device may ask
    // more, as its protected mode).
    virtual bool DefaultsOffered() const;
    // The question after the check before sending changed `changed` values.
    virtual QString CheckedQuestion(int changed) const { return row_.checkedQuestion.arg(changed); }
    // The device's own refusal of an action (message shown): true when refused.
    virtual bool RefuseSettingsAction(TSettingsAction /*action*/) { return false; }
    // Default: the factory values into the edit images (Settings blocks
    // count as real afterwards; the hook marks any other block it fills).
    virtual void LoadSettingsDefaults() {}
    // The device's check before sending, on the edit images: -1 refused (the
    // hook said why), else how many shown values it changed.
    virtual int CheckSettingsBeforeSend() { return 0; }
    // Where the settings page stands (a sheet, a tab), kept across a refill
    // that "Нет" to the check's question undoes.
    virtual int SettingsPagePlace() const { return 0; }
    virtual void SetSettingsPagePlace(int /*place*/) {}
    // The edit image of one block changed outside the page's own controls
    // (an unedited RS-485 block took the device's current values on Send).
    virtual void ShowSettingsBlock(uint16_t /*block*/) { RefreshSettingsPage(); }
    // The last refill filled the page with the edit images (false: it left
    // the controls as they were, so the indicator names no source).
    virtual bool SettingsPageFilled() const { return true; }

    // ---- Settings source ----
    void ShowSettingsFromDevice();
    void ShowSettingsFromFile(const QString& path);
    // No source: the page holds no settings of the device or a file.
    void ShowSettingsSourceNone();
    // The settings-file dialog (chooseFile or the system's); empty when cancelled.
    QString ChooseSettingsFile(bool save, const QString& filter);

    // ---- Messages and commands ----
    // Message boxes of the panel (caption "Сообщение").
    bool Ask(const QString& text, TPanelButtons buttons = TPanelButtons::Ok,
             const QString& caption = QStringLiteral("Сообщение"));
    void Message(const QString& text) { Ask(text, TPanelButtons::Ok); }
    // "Устройство не доступно" when the device is unavailable; true then.
    bool RefuseUnavailable();
    // A command of the panel: refused while unavailable, asked when there is
    // a question, then queued for the poll cycle.
    void SendCommand(uint16_t code, uint32_t parameter, const QString& question);
    // Queues the command through the device's bundle; false (nothing
    // queued) without a bundle or a map, or for a device without commands.
    bool QueueCommand(uint16_t code, uint32_t parameter);
    // What the device-information dialog shows.
    virtual TAboutDeviceInfo AboutDeviceInfo() const = 0;
    int ShowDialog(QDialog& dialog);
    // A device password typed into the password form shown with its top-left
    // corner at the bottom-right corner of the button: digits only (or any
    // character), at most maxLength; nothing when cancelled. The form keeps
    // nothing of what was typed.
    std::optional<QString> AskDevicePassword(const QWidget* button, bool allowAllChars, uint8_t maxLength);

    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    const TPictureLoader& Pictures() const { return pictures_; }

    void resizeEvent(QResizeEvent* event) override;       // FormResize
    void mousePressEvent(QMouseEvent* event) override;    // FormMouseDown
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FormResize();
    // A control of a page needs other room now (tabs filled from the
    // device's data): the page's least size is asked anew and the panel
    // grows to it, within the work area.
    void PageContentChanged(QWidget* changed);

private:
    void PageClick(TPanelPage page);
    // Fills the edit images from the read images (Receive, Undo).
    void TakeDeviceSettings();
    // The indicator from the settings state.
    void ShowSettingsSource();
    bool LinkValid(std::span<const uint16_t> link) const;
    // The least size: the tool bar's buttons whole, every page as wide as
    // it needs (within the work area), the pages at least kLeastPageHeight
    // high (or their own height when that is less). grow: the panel is made
    // as large as its pages need, within the work area.
    void KeepLeastSize(bool grow);
    // What the pages' layouts need at least: the widest and the tallest.
    QSize PagesNeed() const;

    TPictureLoader pictures_;
    bool serviceView_ = false;
    QWidget* toolBar_ = nullptr;
    std::array<QToolButton*, kPageCount> pageButtons_{};
    std::array<QWidget*, kPageCount> pages_{};
    std::array<QToolButton*, kSettingsButtonCount> settingsButtons_{};
    QToolButton* aboutButton_ = nullptr;
    QButtonGroup* pageGroup_ = nullptr;
    QWidget* controlPanel_ = nullptr;
    // The pages lie in a scroll area: a panel taller than its screen keeps
    // its pages at their least height (the one it was created with) and
    // scrolls them.
    QScrollArea* pageScroll_ = nullptr;
    QWidget* pageHost_ = nullptr;
    int pageLeast_ = 0;
    // The panel's height less its pages' (tool bar, status bar, control
    // panel) and its least width, as it was made.
    int frameHeight_ = 0;
    int partWidth_ = 0;
    int partHeight_ = 0;   // the window's height as the maker drew it, title bar included
    TPanelStatusBar* statusBar_ = nullptr;
    TLinkIcon* linkIcon_ = nullptr;
    TRegisterTableModel* tableModel_ = nullptr;
    TRegisterTableView* sgTable_ = nullptr;
    QTabWidget* sheets_ = nullptr;
    TSettingsSourceIcon* imgStatusSettings_ = nullptr;
    QLineEdit* eFileSettingsName_ = nullptr;
    std::vector<QWidget*> serviceControls_;
    std::vector<QWidget*> serviceSheets_;
    TFormPassword* passwordDialog_ = nullptr;
    // Settings exchange.
    bool exchange_ = false;
    TSettingsExchangeRow row_;
    TSettingsState settings_;
    TPanelLoggingOptions* logging_ = nullptr;
    QString settingsFile_;   // the file the settings came from
};

// The content widget of a page or settings sheet, in a frameless scroll
// area that fills it (named after it, "...Scroll" and "...Content"): a page
// taller than its room scrolls instead of cutting its fields.
QWidget* ScrolledContent(QWidget* sheet);

}  // namespace kelvora
