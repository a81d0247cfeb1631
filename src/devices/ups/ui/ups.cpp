// The UPS panel's frame on the device-panel base: its pages, the register
// table, the settings sheets with the command controls, the control panel,
// the protected mode and the commands.
#include "devices/ups/ui/ups.h"

#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/ups/trntexts.h"
#include "devices/ups/ui/upsjournalmodel.h"
#include "devices/ups/ui/upssettings.h"
#include "ui/images.h"
#include "ui/registertable.h"
#include "ui/serialnumberentry.h"
#include "ui/statuspanels.h"

namespace kelvora {

namespace {

// The register table's blocks in the order of their rows: the RS-485 block
// (6) stands before the parameters (5).
constexpr uint16_t kTableOrder[kTrnBlockCount] = {kTrnSdi, kTrnSdm,   kTrnSds,  kTrnSdsMin,
                                                  kTrnSdsMax, kTrnSdsRs, kTrnSdp, kTrnSdla};
// Position of a device block in the table's order.
int TableIndex(uint16_t block) {
    // Device numbers and table positions differ just where the RS-485 and parameter blocks cross
    // over: device block 6 stands at position 5, device block 5 at position 6. A device number
    // must therefore never be used directly as a table position.
    for (int i = 0; i < int(kTrnBlockCount); ++i)
        if (kTableOrder[i] == block) return i;
    // ShowTable casts the result to uint16_t, where -1 would turn into 65535, so block numbers are
    // range-checked before they get here.
    return -1;
}

// Builds one table block per entry of kTableOrder, in that order. ShowTable later addresses these
// blocks by TableIndex, so both must go by the same array. kUpsBlockFirstRow in the header holds
// the resulting grid rows by device number: block 6 starts at row 539, ahead of block 5 at row
// 543.
std::vector<TRegisterTableBlock> TableBlocks() {
    std::vector<TRegisterTableBlock> blocks;
    for (uint16_t block : kTableOrder) {
        const TRegisterBlockDef& def = kTrnBlocks[block];
        // The span handed on below only views this vector, which is destroyed at the end of each
        // pass, so nothing kept in the block may point into it.
        std::vector<QString> captions(def.count);
        for (uint16_t i = 0; i < def.count; ++i) captions[i] = TrnRegisterCaption(block, i);
        blocks.push_back(RegisterTableBlock(def.firstRegister, def.count, TrnRegisterDescriptors[block],
                                            std::span<const QString>(captions.data(), captions.size())));
    }
    return blocks;
}

// The parent widget owns the button. The caller still has to put it into a layout and connect its
// click.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A fixed note beside buttons: its lines as stored.
QPlainTextEdit* Memo(QWidget* parent, const char* name, std::initializer_list<const char*> lines) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    QStringList text;
    // The lines hold Cyrillic text and are decoded as UTF-8, while the object name above is plain
    // Latin-1. Each list entry becomes a line of its own in the note.
    for (const char* line : lines) text << QString::fromUtf8(line);
    m->setPlainText(text.join(QLatin1Char('\n')));
    m->setReadOnly(true);
    m->setMinimumHeight(80);
    return m;
}

// The protected-mode pictures of the key-mode button: 14 a closed lock (the
// mode is off), 15 an open one (the mode is on).
QIcon KeyModePicture(int image) {
    QPixmap p(20, 20);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // Any number other than 15 gives the closed red lock, so an unexpected value shows the mode as
    // off.
    const QColor body = image == 15 ? QColor(0x20, 0xA0, 0x20) : QColor(0xB0, 0x30, 0x30);
    g.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
    g.setBrush(Qt::NoBrush);
    // The shackle: closed into the body, or swung open to the right.
    if (image == 15)
        g.drawArc(QRect(9, 1, 8, 12), 0, 180 * 16);
    else
        g.drawArc(QRect(5, 1, 10, 12), 0, 180 * 16);
    // The half arcs end at mid-height, y = 1 + 12 / 2 = 7, and the legs carry on from there to y =
    // 10, one pixel past the body's top edge at 9. The right leg stands on the arc's right edge: 9
    // + 8 = 17 when open, 5 + 10 = 15 when closed.
    g.drawLine(image == 15 ? 17 : 15, 7, image == 15 ? 17 : 15, 10);
    // Only the closed shackle has a left leg; the open one hangs free on that side.
    if (image != 15) g.drawLine(5, 7, 5, 10);
    g.setPen(Qt::NoPen);
    g.setBrush(body);
    // Drawn last, so that the body covers the lower ends of the legs.
    g.drawRoundedRect(QRect(3, 9, 14, 10), 2, 2);
    return QIcon(p);
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& title) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

}  // namespace

// data_ and state_ are references into the bundle, so the bundle must outlive the panel. An empty
// picture loader is replaced by ImageByName before the base receives it.
TFormUps_7_900::TFormUps_7_900(TTrnBundle& bundle, TPictureLoader pictures, QWidget* parent)
    : TDevicePanel(QStringLiteral("FormUps_7_900"), QStringLiteral("ТРН-7-900"),
                   pictures ? std::move(pictures) : TPictureLoader(&ImageByName), parent),
      data_(bundle.data), state_(bundle.panel) {
    // From here on Unavailable also asks the bundle for its register map; while the pointer is
    // null, only the flag in the data record counts.
    device = &bundle;
    FormCreate();
    UseUpsSettingsExchange();
}

TFormUps_7_900::~TFormUps_7_900() = default;

// ---------------------------------------------------------------------------
// Creation

void TFormUps_7_900::FormCreate() {
    // Comes ahead of all pages, because the register table already asks for its captions while it
    // is being built.
    TrnInitTexts();
    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageInner, kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    static constexpr TPanelPage kServicePages[] = {kPageTable, kPageInner, kPageErrorStatus, kPageStat};
    BuildToolBar("tbUps_7_900_Device", kPages, kServicePages, {});
    BuildKeyModeButton();
    BuildTablePage();
    BuildLivePage();
    pnlInner = MakePage("pnlInner");
    SetPage(kPageInner, pnlInner);
    pnlSettings = BuildSettingsPage();
    BuildSettingsSheets();
    BuildErrorListPage();
    pnlErrorStatus = MakePage("pnlErrorStatus");
    SetPage(kPageErrorStatus, pnlErrorStatus);
    pnlStat = MakePage("pnlStat");
    SetPage(kPageStat, pnlStat);
    BuildControlPanel();
    BuildStatusBar("sbUps_7_900", 5, 100);
    // Must follow BuildSettingsSheets: the editor is handed the ten sheets and the alarm tabs, and
    // these pointers are null until then.
    BuildSettingsEditor();
    SettingsButton(kSettingsUndo)->setToolTip(QStringLiteral("Отменить"));
    // 670 x 746 at least, within the work area (a 1280x720 screen has less:
    // the live page scrolls within it).
    FinishCreation(kPageGeneral, std::max(670, ToolBar()->sizeHint().width()), 746);
}

void TFormUps_7_900::BuildKeyModeButton() {
    tbtnDeviceKeyMode = AddKeyModeButton();
    // keyModeImage_ starts at 14, so the lock is drawn closed until ShowProtectedMode brings the
    // device's real state.
    tbtnDeviceKeyMode->setIcon(KeyModePicture(keyModeImage_));
    connect(tbtnDeviceKeyMode, &QToolButton::clicked, this, &TFormUps_7_900::tbtnDeviceKeyModeClick);
}

void TFormUps_7_900::BuildTablePage() {
    // The base's function needs its full name, since this class's own BuildTablePage hides it.
    pnlTable = TDevicePanel::BuildTablePage(
        {QStringLiteral("Наименование"), QStringLiteral("Мастер"), QStringLiteral("Устройство")}, TableBlocks());
    // Rows of at least 16 pixels, high enough for the platform's font.
    Table()->verticalHeader()->setDefaultSectionSize(std::max(16, Table()->fontMetrics().height() + 4));
    // The two labels go into no layout; pnlTableResize gives them their places.
    labUps_7_900 = new QLabel(QStringLiteral("ТРН-7-900"), pnlTable);
    labUps_7_900->setObjectName(QStringLiteral("labUps_7_900"));
    labAction = new QLabel(pnlTable);
    labAction->setObjectName(QStringLiteral("labAction"));
}

void TFormUps_7_900::BuildSettingsSheets() {
    // The order is fixed by the code below, which picks sheets by number: 1 for the alarms, 6 for
    // the commands, 7 for the password and 9 for the hidden settings. Moving a caption means
    // changing those indexes too.
    static const char* const kCaptions[10] = {
        "Основные настройки", "Аварии", "Вход", "Инвертор", "Зарядное устройство", "Прочие настройки",
        "Команды", "Защищённый режим", "Логгинг", "Скрытые настройки"};
    for (int i = 0; i < 10; ++i) {
        // A named variable keeps the bytes alive while constData points at them. The names run
        // from tsDeviceSettings0 to tsDeviceSettings9.
        const QByteArray name = QByteArray("tsDeviceSettings") + QByteArray::number(i);
        tsDeviceSettings[size_t(i)] = AddSettingsSheet(name.constData(), QString::fromUtf8(kCaptions[i]), i == 9);
    }
    // The alarm sheet's own pages (their switches come with the settings editor).
    auto* alarmLayout = new QVBoxLayout(tsDeviceSettings[1]);
    pcDeviceSettingsAlarm = new QTabWidget(tsDeviceSettings[1]);
    pcDeviceSettingsAlarm->setObjectName(QStringLiteral("pcDeviceSettingsAlarm"));
    static const char* const kAlarmPages[4] = {"Вход", "Инвертор", "Зарядное устройство", "Выход"};
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(pcDeviceSettingsAlarm);
        page->setObjectName(QStringLiteral("tsDeviceSettingsAlarm%1").arg(i));
        pcDeviceSettingsAlarm->addTab(page, QString::fromUtf8(kAlarmPages[i]));
    }
    alarmLayout->addWidget(pcDeviceSettingsAlarm);

    // "Команды": storing the settings, clearing the journal.
    {
        QWidget* sheet = tsDeviceSettings[6];
        auto* col = new QVBoxLayout(sheet);
        QGroupBox* store = Group(sheet, "gbSetCommandSettings", QStringLiteral("Настройки"));
        auto* s = new QGridLayout(store);
        btnSetCommandSaveToRomSet =
            Button(store, "btnSetCommandSaveToRomSet", QStringLiteral("Сохранить настройки в Еепром"));
        btnSetCommandSaveToRomSetRs485 =
            Button(store, "btnSetCommandSaveToRomSetRs485", QStringLiteral("Сохранить настройки RS485 в Еепром"));
        s->addWidget(btnSetCommandSaveToRomSet, 0, 0);
        s->addWidget(btnSetCommandSaveToRomSetRs485, 1, 0);
        // The note sits in column 1 and spans both rows, beside the two buttons stacked in column
        // 0.
        s->addWidget(Memo(store, "memoSetCommandSettings",
                          {"Внимание!!! По умолчанию настройки не сохраняются в ",
                           "энергонезависимой памяти устройства. Для сохранения ",
                           "настроек необходимо выполнить соответствующую ", "команду."}),
                     0, 1, 2, 1);
        QGroupBox* journal = Group(sheet, "gbSetCommandAlarm", QStringLiteral("Журнал аварий"));
        auto* j = new QGridLayout(journal);
        btnSetCommandAlarmDataErase =
            Button(journal, "btnSetCommandAlarmDataErase", QStringLiteral("Очистить журнал аварий"));
        j->addWidget(btnSetCommandAlarmDataErase, 0, 0, Qt::AlignTop);
        j->addWidget(Memo(journal, "memoSetCommandAlarm",
                          {"Внимание!!! Журнал аварий ведётся в приборе. Для ",
                           "стирания журнала аварий необходимо выполнить ", "соответствующую команду.",
                           "Внимание!!! Для стирания журнала аварий необходимо ", "войти в защищённый режим"}),
                     0, 1);
        col->addWidget(store);
        col->addWidget(journal);
        col->addStretch(1);
    }
    // "Защищённый режим": the password.
    {
        QWidget* sheet = tsDeviceSettings[7];
        auto* col = new QVBoxLayout(sheet);
        QGroupBox* password = Group(sheet, "gbSetCommandPassword", QStringLiteral("Пароль"));
        auto* p = new QHBoxLayout(password);
        btnSetCommandPasswordNew = Button(password, "btnSetCommandPasswordNew", QStringLiteral("Новый пароль"));
        // The caption matches the initial state with the mode off; ShowProtectedMode swaps it
        // between entering and leaving.
        btnSetCommandPasswordInOut = Button(password, "btnSetCommandPasswordInOut", QStringLiteral("Войти"));
        p->addWidget(btnSetCommandPasswordNew);
        p->addWidget(btnSetCommandPasswordInOut);
        p->addStretch(1);
        col->addWidget(password);
        col->addStretch(1);
    }
    // "Скрытые настройки" (service): serial number and clearing all settings.
    {
        QWidget* sheet = tsDeviceSettings[9];
        auto* col = new QVBoxLayout(sheet);
        // The entry knows nothing of the panel's commands: it gets callbacks for showing a
        // message, for the refusal when the device is unavailable and for sending the number. They
        // capture this, so the entry must not outlive the panel. Its state lives in the shared
        // panel state and not in the widget.
        auto* serial = new TSerialNumberEntry(
            {"gbSet2SerialNumber", "labSet2SerialNumber", "eSet2SerialNumber", "btnSettings2SerialNumber"},
            state_.serialNumberEntry, [this](const QString& text) { Message(text); },
            [this] { return RefuseUnavailable(); },
            [this](uint32_t number) { SendCommand(kUpsCmdSerialNumber, number, {}); }, sheet);
        QGroupBox* commands = Group(sheet, "gbSet2Commands", QStringLiteral("Команды"));
        auto* c = new QGridLayout(commands);
        btnSet2ClearSettingsAll = Button(commands, "btnSet2ClearSettingsAll", QStringLiteral("Очистить ВСЕ настройки"));
        memoClearSettingsAllWarning =
            Memo(commands, "memoClearSettingsAllWarning",
                 {"ВНИМАНИЕ!!!", "Выполнение команды Очистить ВСЕ настройки ",
                  "возможно только в спящем режиме работы прибора.", "После выполнения команды необходимо отключить ",
                  "питание прибора, подождать примерно 5 сек и ", "заново включить.",
                  "При этом будут восстановлены настройки по ", "умолчанию."});
        // This note has eight lines against four and five in the other two, so the 80 pixels set
        // by Memo are raised.
        memoClearSettingsAllWarning->setMinimumHeight(140);
        c->addWidget(btnSet2ClearSettingsAll, 0, 0, Qt::AlignTop);
        c->addWidget(memoClearSettingsAllWarning, 0, 1);
        col->addWidget(serial);
        col->addWidget(commands);
        col->addStretch(1);
    }

    // The connections stand after all the sheets because each button must exist by now. A connect
    // on a null button would merely log a warning at run time and leave that button without
    // effect.
    connect(btnSetCommandSaveToRomSet, &QPushButton::clicked, this, &TFormUps_7_900::btnSetCommandSaveToRomSetClick);
    connect(btnSetCommandSaveToRomSetRs485, &QPushButton::clicked, this,
            &TFormUps_7_900::btnSetCommandSaveToRomSetRs485Click);
    connect(btnSetCommandAlarmDataErase, &QPushButton::clicked, this,
            &TFormUps_7_900::btnSetCommandAlarmDataEraseClick);
    connect(btnSetCommandPasswordNew, &QPushButton::clicked, this, &TFormUps_7_900::btnSetCommandPasswordNewClick);
    connect(btnSetCommandPasswordInOut, &QPushButton::clicked, this,
            &TFormUps_7_900::btnSetCommandPasswordInOutClick);
    connect(btnSet2ClearSettingsAll, &QPushButton::clicked, this, &TFormUps_7_900::btnSet2ClearSettingsAllClick);
}

void TFormUps_7_900::BuildSettingsEditor() {
    settingsEditor_ = new TUpsSettingsEditor(data_, tsDeviceSettings, pcDeviceSettingsAlarm, this);
    settingsEditor_->message = [this](const QString& text) { Message(text); };
    settingsEditor_->status = [this](const QString& text) { StatusBar()->SetPanelText(4, text); };
    // A word's limits count as arrived only when both blocks have delivered it: for word 12 the
    // minimum and the maximum at index 12 must both have come. One of them alone is not enough to
    // check a value against.
    settingsEditor_->limitsArrived = [this](uint16_t word) {
        return Arrived(kTrnSdsMin, word, 1) && Arrived(kTrnSdsMax, word, 1);
    };
}

// The result is kept because SettingsShown and SettingsPageFilled answer from it. Every refill
// overwrites it, so one that fails also withdraws an earlier success.
void TFormUps_7_900::RefreshSettingsPage() { settingsShown_ = settingsEditor_->RefreshSettingsPage(); }

void TFormUps_7_900::BuildControlPanel() {
    pnlControlDevice = new QWidget(this);
    pnlControlDevice->setObjectName(QStringLiteral("pnlControlDevice"));
    auto* row = new QHBoxLayout(pnlControlDevice);
    row->setContentsMargins(8, 6, 8, 6);
    btnDeviceNewCycle = Button(pnlControlDevice, "btnDeviceNewCycle", QStringLiteral("Новый цикл"));
    btnDeviceOnOff = Button(pnlControlDevice, "btnDeviceOnOff", QStringLiteral("Включить"));
    // The stretch comes first and pushes both buttons to the right edge.
    row->addStretch(1);
    row->addWidget(btnDeviceNewCycle);
    row->addWidget(btnDeviceOnOff);
    // With margins of 6 above and below, 32 pixels remain for the buttons.
    pnlControlDevice->setFixedHeight(44);
    SetControlPanel(pnlControlDevice);
    connect(btnDeviceNewCycle, &QPushButton::clicked, this, &TFormUps_7_900::btnDeviceNewCycleClick);
    connect(btnDeviceOnOff, &QPushButton::clicked, this, &TFormUps_7_900::btnDeviceOnOffClick);
}

// ---------------------------------------------------------------------------
// Register table and link

void TFormUps_7_900::ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) {
    // Guards the lookups in kTrnBlocks and TableIndex below, both of which rely on a valid block
    // number.
    if (block >= kTrnBlockCount) return;
    // Only limits read from the device count here; a written block says nothing about what the
    // device allows. The editor is told before the table column is drawn.
    if (!written && (block == kTrnSdsMin || block == kTrnSdsMax)) settingsEditor_->DeviceLimitsArrived();
    // Stays null for a written block other than the settings, as there is no image to show for it.
    const uint16_t* image = nullptr;
    if (written)
        image = block == kTrnSds ? data_.sdsWritten.data() : nullptr;   // "Мастер" only for the settings
    else
        image = TrnReadImage(data_, block);
    // The position goes through TableIndex, while the register count is looked up by the device's
    // own block number. For the RS-485 block that means position 5 but entry 6 of kTrnBlocks.
    ShowTableColumn(uint16_t(TableIndex(block)), written, image, kTrnBlocks[block].count, map);
}

// This form without arguments serves TUpsView and hides the base's form of the same name, hence
// the full name in the call. The byte passed on belongs to the shared panel state.
void TFormUps_7_900::ShowLinkState() { TDevicePanel::ShowLinkState(state_.linkChanged); }

void TFormUps_7_900::SetDeviceUnavailable() {
    // The data record and the link-changed byte were reset by the slot handler.
    ShowLinkLost();
    ColorLiveValues(pnlGeneral, true);
}

// A closed port carries no link: the icon shows the idle picture, never the
// green of a live link; the values keep their last texts in the no-link colour.
void TFormUps_7_900::ShowPortClosed() {
    // Here the panel resets the byte itself; in SetDeviceUnavailable the slot handler has already
    // done so.
    state_.linkChanged = 0;
    ShowLinkIdle();
    ColorLiveValues(pnlGeneral, true);
}

void TFormUps_7_900::ServiceViewShown() {
    // The service buttons widen the tool bar: the window never gets narrower
    // than the bar with every text whole.
    setMinimumWidth(std::max(minimumWidth(), ToolBar()->sizeHint().width()));
    // Only a window that is too narrow is changed. If the minimum has grown to 820, a window of
    // 700 is widened to 820 and one of 900 keeps its width.
    if (width() < minimumWidth()) resize(minimumWidth(), height());
}

// "Настройки" shows the settings sheets and the alarm pages from their first page.
void TFormUps_7_900::SettingsPageOpened() {
    SettingsSheets()->setCurrentIndex(0);
    pcDeviceSettingsAlarm->setCurrentIndex(0);
}

void TFormUps_7_900::PageResized(QWidget* page) {
    // The table page is the one placed by hand, so it alone needs work when its size changes.
    if (page == pnlTable) pnlTableResize();
}

void TFormUps_7_900::pnlTableResize() {
    // The table keeps 8 pixels free on either side. A page 670 wide gives w = 654.
    const int w = std::max(0, pnlTable->width() - 16);
    // The two value columns share what is left after 424 pixels, that is 400 for the names and 24
    // kept free, and each takes at most 200. With w = 654 they get (654 - 424) / 2 = 115 each,
    // leaving 654 - 230 - 24 = 400 for the names. From w = 824 on they stay at 200 and the names
    // take the rest; at 424 or less they shrink to 0.
    const int v = std::max(0, std::min(200, (w - 424) / 2));
    labUps_7_900->setGeometry(8, 2, 200, 14);
    // Ends at 220 + w - 212 = w + 8, flush with the table's right edge.
    labAction->setGeometry(220, 2, std::max(0, w - 212), 14);
    // Starts below the labels, which end at y = 16, and leaves 14 pixels free at the bottom: 18 +
    // height - 32 = height - 14.
    Table()->setGeometry(8, 18, w, std::max(0, pnlTable->height() - 32));
    Table()->setColumnWidth(0, std::max(0, w - 2 * v - 24));
    Table()->setColumnWidth(1, v);
    Table()->setColumnWidth(2, v);
}

// ---------------------------------------------------------------------------
// Device information and commands

TAboutDeviceInfo TFormUps_7_900::AboutDeviceInfo() const {
    const auto& s = data_.sdiRead;
    // The serial number takes two registers, low word first: 0x5678 followed by 0x1234 gives
    // 0x12345678. The cast comes before the shift because a 16-bit value would otherwise be
    // promoted to a signed int, which a high word of 0x8000 or more would overflow.
    return {s[kSdiDeviceType], s[kSdiSoftwareVersion],
            uint32_t(s[kSdiSerialNumber]) | (uint32_t(s[kSdiSerialNumber + 1]) << 16)};
}

std::optional<uint32_t> TFormUps_7_900::AskPassword() {
    std::optional<QString> typed;
    if (askPassword) {
        typed = askPassword();
    } else {
        // Under the key-mode button, also when the settings sheet's button was pressed.
        typed = AskDevicePassword(tbtnDeviceKeyMode, false, 4);
    }
    if (!typed) return std::nullopt;
    // The length is checked for both sources, so a text from askPassword obeys the same rule as
    // one from the dialog. A cancelled entry has already left without a message.
    if (typed->size() != 4) {
        typed->fill(QLatin1Char('0'));
        Message(QStringLiteral("Длина пароля должна составлять 4 символа"));
        return std::nullopt;
    }
    // Packing has to come before the fill, which leaves "0000" in the string; the other way round
    // every password would be sent as four zeros.
    const uint32_t packed = TrnPackPassword(*typed);
    typed->fill(QLatin1Char('0'));
    return packed;
}

void TFormUps_7_900::tbtnDeviceKeyModeClick() {
    if (RefuseUnavailable()) return;
    // The direction follows the status word last read from the device, not the picture on the
    // button. Leaving the mode needs no password.
    if (Status() & kUpsStatusProtected) {
        QueueCommand(kUpsCmdPasswordOut, 0);
        return;
    }
    // The test is whether a password was given, not its value, so one that packs to 0 is still
    // queued. The lock does not change here; it waits for ShowProtectedMode.
    if (const auto password = AskPassword()) QueueCommand(kUpsCmdPasswordIn, *password);
}

void TFormUps_7_900::btnSetCommandPasswordNewClick() {
    if (RefuseUnavailable()) return;
    // Checked before the password is asked for, so that the user does not type one that would then
    // be refused.
    if (!(Status() & kUpsStatusProtected)) {
        Message(QStringLiteral("Необходимо войти в защищённый режим и\r\nустановить новый пароль"));
        return;
    }
    if (const auto password = AskPassword()) QueueCommand(kUpsCmdPasswordNew, *password);
}

void TFormUps_7_900::btnDeviceOnOffClick() {
    // One button serves both directions, and the status at the moment of the click picks the
    // command together with its question. SendCommand is called straight away, without the
    // RefuseUnavailable check that the handlers using QueueCommand make themselves.
    if (Status() & kUpsStatusOn)
        SendCommand(kUpsCmdSwitchOff, 0, QStringLiteral("Вы уверены, что хотите выполнить\r\nвыключение устройства"));
    else
        SendCommand(kUpsCmdSwitchOn, 0, QStringLiteral("Вы уверены, что хотите выполнить\r\nвключение устройства"));
}

void TFormUps_7_900::btnDeviceNewCycleClick() { SendCommand(kUpsCmdNewChargeCycle, 0, {}); }

void TFormUps_7_900::btnSetCommandSaveToRomSetClick() {
    if (RefuseUnavailable()) return;
    // Status is the copy from the last read, so just after the password is entered this still
    // refuses until the new status has arrived.
    if (!(Status() & kUpsStatusProtected)) {
        Message(QStringLiteral("Для записи настроек войдите в защищённый режим"));
        return;
    }
    QueueCommand(kUpsCmdSaveSettings, 0);
}

void TFormUps_7_900::btnSetCommandSaveToRomSetRs485Click() {
    if (RefuseUnavailable()) return;
    if (!(Status() & kUpsStatusProtected)) {
        Message(QStringLiteral("Для записи настроек войдите в защищённый режим"));
        return;
    }
    // Stores the RS-485 settings alone; the other settings have their own command and button.
    QueueCommand(kUpsCmdSaveRs485, 0);
}

void TFormUps_7_900::btnSetCommandAlarmDataEraseClick() {
    if (RefuseUnavailable()) return;
    if (!(Status() & kUpsStatusProtected)) {
        Message(QStringLiteral("Для очистки журнала аварий войдите в защищённый режим"));
        return;
    }
    QueueCommand(kUpsCmdClearJournal, 0);
}

void TFormUps_7_900::btnSet2ClearSettingsAllClick() {
    if (RefuseUnavailable()) return;
    // The condition here is sleep mode, not the protected mode that storing and erasing ask for.
    // As the note beside the button says, the device must afterwards be switched off for about 5
    // seconds before it comes back with its defaults.
    if (!(Status() & kUpsStatusSleep)) {
        Message(QStringLiteral("Выполнение команды возможно только\r\nв спящем режиме работы прибора"));
        return;
    }
    QueueCommand(kUpsCmdClearAllSettings, 0);
}

void TFormUps_7_900::ShowCommandConfirmation() {
    // The text is made from the answer and report registers as last read, so both must already be
    // in the data record when this is called.
    ShowCommandText(TrnCommandConfirmationText(data_.sdmRead[kSdmCommandAnswer], data_.sdmRead[kSdmCommandReport]));
}

// The text is fixed, since after a failed write the answer registers say nothing about this
// command.
void TFormUps_7_900::ShowCommandWriteError() { ShowCommandText(QStringLiteral("Ошибка данных")); }

void TFormUps_7_900::ShowProtectedMode() {
    // This is the same bit that tbtnDeviceKeyModeClick tests, so the lock and the caption announce
    // what the next click will do.
    const bool on = Status() & kUpsStatusProtected;
    keyModeImage_ = on ? 15 : 14;
    tbtnDeviceKeyMode->setIcon(KeyModePicture(keyModeImage_));
    btnSetCommandPasswordInOut->setText(on ? QStringLiteral("Выйти") : QStringLiteral("Войти"));
}

}  // namespace kelvora
