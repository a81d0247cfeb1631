/*
 * Builds a dialog for the serial line and the device slots, fills it from the current settings at
 * each showing and writes the values back when one of the apply buttons succeeds. FormCreate makes
 * the controls once; showEvent then runs FormActivate, which reloads the private copies and clears
 * the change marks. Edits of the port fields only set a mark, and Apply reads the chosen items at
 * the end. Addresses are collected in a private array until then, while the enable toggles and
 * their change mark go straight into the shared bus settings.
 */
#include "shell/settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "link/devicevocabulary.h"
#include "shell/devicetable.h"
#include "ui/ask.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// Item 0 of each port combo box is a prompt, so item n stands for element n - 1 of its table.
constexpr int kBaudRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The combo texts for this table and the next are typed out in FormCreate as thousandths of these
// values ("10" for 10000). A change here needs the same change there, in the same order, since
// Apply indexes the table by the item.
constexpr int kRestTimes[] = {10000, 20000, 30000, 40000, 50000};
constexpr int kWaitTimes[] = {50000, 100000, 200000, 400000, 800000, 1600000};

// Gives the combo item of a rate: 19200 is element 6 and so item 7. A rate that is not in the
// table selects 9600, element 5.
int BaudItem(int32_t baud) {
    for (int i = 0; i < int(std::size(kBaudRates)); ++i)
        if (kBaudRates[i] == baud) return i + 1;
    return 6;   // "9600"
}

// The loop covers the first four values; 50000 and any value outside the table share the fallback,
// item 5.
int RestItem(int32_t rest) {
    for (int i = 0; i < 4; ++i)
        if (kRestTimes[i] == rest) return i + 1;
    return 5;   // "50"
}

// The search starts at the second element because the first, 50000, is also the fallback for
// unlisted values. 200000 is element 2 and gives item 3.
int WaitItem(int32_t wait) {
    for (int i = 1; i < int(std::size(kWaitTimes)); ++i)
        if (kWaitTimes[i] == wait) return i + 1;
    return 1;   // "50"
}

// The prompt is added first and selected, so a combo box that nobody has set stands at item 0,
// which Apply refuses.
QComboBox* Combo(QWidget* parent, const char* name, const QString& first, const QStringList& items) {
    auto* cb = new QComboBox(parent);
    cb->setObjectName(QString::fromLatin1(name));
    cb->addItem(first);
    cb->addItems(items);
    cb->setCurrentIndex(0);
    return cb;
}

// The names are taken by position: COM3 gets names[2]. Numbers beyond the end of the list keep the
// bare "COMn".
QString PortItemText(int number, const std::vector<std::string>& names) {
    QString text = QStringLiteral("COM%1").arg(number);
    if (number <= int(names.size())) text += QStringLiteral(" (%1)").arg(QString::fromStdString(names[size_t(number - 1)]));
    return text;
}

}  // namespace

// The port and bus settings are held by reference, so both must outlive the dialog.
TFormSettings::TFormSettings(TPortSettings& port, TDeviceBusSettings& bus, std::function<uint32_t()> portOpenState,
                             QWidget* parent)
    : QDialog(parent), port_(port), bus_(bus), portOpenState_(std::move(portOpenState)) {
    FormCreate();
}

void TFormSettings::FormCreate() {
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* gbPort = new QGroupBox(QStringLiteral("Настройки порта"), this);
    gbPort->setObjectName(QStringLiteral("gbPort"));
    auto* portBox = new QVBoxLayout(gbPort);
    portBox->setSpacing(2);

    std::vector<std::string> names;
    EnumComPorts(names);
    QStringList ports;
    // All 255 numbers are offered, whether or not a name was found for them. With the prompt at
    // item 0 this makes the item index equal to the port number, which FormActivate and Apply rely
    // on.
    for (int n = 1; n <= 255; ++n) ports << PortItemText(n, names);
    QStringList bauds;
    for (int b : kBaudRates) bauds << QString::number(b);
    const QStringList parities{PortParityText(0), PortParityText(1), PortParityText(2)};
    const QStringList stops{PortStopBitsText(0), PortStopBitsText(1), PortStopBitsText(2)};

    cbNamePort = Combo(gbPort, "cbNamePort", QStringLiteral("Выберете порт"), ports);
    cbBaudratePort = Combo(gbPort, "cbBaudratePort", QStringLiteral("Скорость порта"), bauds);
    cbDataBitsPort = Combo(gbPort, "cbDataBitsPort", QStringLiteral("Число бит данных"), {"5", "6", "7", "8"});
    cbParityPort = Combo(gbPort, "cbParityPort", QStringLiteral("Чётность"), parities);
    cbStopBitsPort = Combo(gbPort, "cbStopBitsPort", QStringLiteral("Число стоп-бит"), stops);
    cbTimeRestPort =
        Combo(gbPort, "cbTimeRestPort", QStringLiteral("Время \"тишины\""), {"10", "20", "30", "40", "50"});
    cbTimeWaitPort =
        Combo(gbPort, "cbTimeWaitPort", QStringLiteral("Время ожидания"), {"50", "100", "200", "400", "800", "1600"});
    const std::pair<const char*, QComboBox*> rows[] = {
        {"Номер порта", cbNamePort},           {"Скорость", cbBaudratePort},
        {"Число бит данных", cbDataBitsPort},  {"Чётность", cbParityPort},
        {"Число стоп-бит", cbStopBitsPort},    {"Время \"тишины\"", cbTimeRestPort},
        {"Время ожидания ответа", cbTimeWaitPort},
    };
    // The signal is connected after Combo has set the first item, so building the boxes marks
    // nothing as changed. It also fires when code changes the index, hence the activating_ guard
    // in PortFieldChange.
    for (const auto& [label, combo] : rows) {
        portBox->addWidget(new QLabel(QString::fromUtf8(label), gbPort));
        portBox->addWidget(combo);
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { PortFieldChange(); });
    }
    portBox->addStretch();

    auto* gbDevices = new QGroupBox(QStringLiteral("Устройства"), this);
    gbDevices->setObjectName(QStringLiteral("gbDevices"));
    auto* grid = new QGridLayout(gbDevices);
    // One group per device, two to a row in the order of the slots; a group
    // that is not offered comes after them, hidden.
    int shown = 0, hidden = 0;
    // Counted before the loop because a hidden row may come before the last shown one, and its
    // cell depends on the total.
    const int shownCount = int(std::count_if(DeviceRows().begin(), DeviceRows().end(),
                                             [](const TDeviceRow& row) { return row.profile.settingsShown; }));
    // The slot number, not the position in the table, selects the entry of slots_. FormActivate
    // uses the controls of all kSlotCount slots without a null check, so the table must have a row
    // for each slot.
    for (const TDeviceRow& row : DeviceRows()) {
        const TDeviceProfile& n = row.profile;
        const int slot = n.slot;
        TSlotControls& c = slots_[size_t(slot)];
        c.group = new QGroupBox(QString::fromUtf8(n.settingsCaption), gbDevices);
        c.group->setObjectName(QStringLiteral("gb%1").arg(QString::fromLatin1(n.settingsCheck).mid(3)));
        auto* box = new QGridLayout(c.group);
        c.check = new QCheckBox(QStringLiteral("Разрешение"), c.group);
        c.check->setObjectName(QString::fromLatin1(n.settingsCheck));
        c.edit = new QLineEdit(c.group);
        c.edit->setObjectName(QString::fromLatin1(n.settingsEdit));
        c.edit->setReadOnly(true);
        c.edit->setFixedWidth(48);
        c.upDown = new TUpDown(QString::fromLatin1(n.settingsUpDown), c.group);
        auto* label = new QLabel(QStringLiteral("Адрес"), c.group);
        box->addWidget(c.check, 0, 0, 1, 3);
        box->addWidget(label, 1, 0);
        box->addWidget(c.edit, 1, 1);
        box->addWidget(c.upDown, 1, 2, Qt::AlignLeft);
        box->setColumnStretch(3, 1);
        // Two cells make a grid row. With five shown groups these take cells 0 to 4, and hidden
        // ones start at the next full row: (5 + 1) / 2 * 2 = 6, then 8, 10 and so on, each in the
        // left column of its own row.
        const int cell = n.settingsShown ? shown++ : (shownCount + 1) / 2 * 2 + 2 * hidden++;
        grid->addWidget(c.group, cell / 2, cell % 2);
        c.group->setVisible(n.settingsShown);
        // QCheckBox::clicked comes from the user's click and not from setChecked, so loading the
        // boxes in FormActivate flips no toggle.
        connect(c.check, &QCheckBox::clicked, this, [this, slot] { SlotCheckClick(slot); });
        connect(c.upDown, &TUpDown::Click, this, [this, slot] { SlotUpDownClick(slot); });
    }
    grid->setRowStretch(grid->rowCount(), 1);

    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnSave = new QPushButton(QStringLiteral("Применить и сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise; without this the Enter key
    // could apply or cancel the dialog.
    btnApply->setAutoDefault(false);
    btnSave->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    auto* top = new QHBoxLayout;
    top->addWidget(gbPort, 0);
    top->addWidget(gbDevices, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);
    // A dialog of one size: 562 x 388 at the least, more where the texts
    // need it at this platform's font.
    setFixedSize(QSize(562, 388).expandedTo(sizeHint()));
}

void TFormSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TFormSettings::FormActivate() {
    // Setting the combo boxes below emits their change signals; while this is set they do not
    // count as edits.
    activating_ = true;
    // Bit 0 is cleared since it is this dialog's own change mark; the port-open bit comes through.
    // Without a callback the port counts as closed.
    flags_ = uint16_t((portOpenState_ ? portOpenState_() : 0) & ~1u);
    copy_ = port_;
    // Marks and toggles left from an earlier showing would otherwise be taken for edits of this
    // one.
    bus_.changedFlags &= uint16_t(~1u);
    bus_.enableToggles.fill(0);
    bus_.count = kSlotCount;
    for (size_t slot = 0; slot < kSlotCount; ++slot) addresses_[slot] = bus_.address[slot];

    // A port number outside the list falls back to the prompt, so Apply asks for a choice.
    cbNamePort->setCurrentIndex(copy_.portNumber >= 0 && copy_.portNumber < cbNamePort->count() ? copy_.portNumber : 0);
    cbBaudratePort->setCurrentIndex(BaudItem(copy_.baudRate));
    // The offsets mirror those in Apply: 8 data bits are item 4, parity 0 and stop bits 0 are item
    // 1. A value out of range leaves the box as it stands.
    if (copy_.dataBits >= 5 && copy_.dataBits <= 8) cbDataBitsPort->setCurrentIndex(copy_.dataBits - 4);
    if (copy_.parity >= 0 && copy_.parity <= 2) cbParityPort->setCurrentIndex(copy_.parity + 1);
    if (copy_.stopBits >= 0 && copy_.stopBits <= 2) cbStopBitsPort->setCurrentIndex(copy_.stopBits + 1);
    cbTimeRestPort->setCurrentIndex(RestItem(copy_.timeRest));
    cbTimeWaitPort->setCurrentIndex(WaitItem(copy_.timeWait));
    for (QComboBox* cb : {cbNamePort, cbBaudratePort, cbDataBitsPort, cbParityPort, cbStopBitsPort, cbTimeRestPort,
                          cbTimeWaitPort})
        cb->setEnabled(!(flags_ & 0x02));

    for (size_t slot = 0; slot < kSlotCount; ++slot) {
        TSlotControls& c = slots_[slot];
        c.check->setChecked(bus_.enabled[slot] == 1);
        c.edit->setText(QString::number(addresses_[slot]));
        // Modbus gives single devices the addresses 1 to 247.
        c.upDown->SetRange(1, 247);
        c.upDown->SetIncrement(1);
        c.upDown->SetPosition(addresses_[slot]);
    }
    activating_ = false;
}

void TFormSettings::PortFieldChange() {
    if (!activating_) flags_ |= 0x01;
}

// A second click on the same box brings its toggle back to 0, but the change mark stays set.
void TFormSettings::SlotCheckClick(int slot) {
    bus_.enableToggles[size_t(slot)] ^= 1;
    bus_.changedFlags |= 0x01;
}

// The address field is read-only, so the up-down control is the one way to change an address here.
// The number stays in addresses_ until Apply.
void TFormSettings::SlotUpDownClick(int slot) {
    TSlotControls& c = slots_[size_t(slot)];
    addresses_[size_t(slot)] = uint16_t(c.upDown->Position());
    c.edit->setText(QString::number(addresses_[size_t(slot)]));
    bus_.changedFlags |= 0x01;
}

void TFormSettings::Apply(int result) {
    // With neither a bus nor a port mark there is nothing to hand over, and the dialog ends as if
    // cancelled, whichever apply button was pressed.
    if (!(bus_.changedFlags & 0x01) && !(flags_ & 0x01)) {
        done(mrCancel);
        return;
    }
    const QString caption = QStringLiteral("Предупреждение");
    struct TCheck {
        QComboBox* combo;
        const char* message;
    };
    const TCheck checks[] = {
        {cbNamePort, "Порт не выбран"},
        {cbBaudratePort, "Скорость порта не выбрана"},
        {cbDataBitsPort, "Число бит данных порта не выбрано"},
        {cbParityPort, "Чётность данных порта не выбрана"},
        {cbStopBitsPort, "Число стоп-бит порта не выбрано"},
        {cbTimeRestPort, "Время \"тишины\" не выбрано"},
        {cbTimeWaitPort, "Время ожидания ответа не выбрано"},
    };
    // Each box is checked and converted in turn; the first one still at its prompt shows its
    // message and leaves the dialog open. By then copy_ may hold some new values, but port_ is
    // untouched until all seven have passed. Item 6 of the rates, for example, gives kBaudRates[5]
    // = 9600, and item 4 of the data bits gives 8.
    for (const TCheck& check : checks) {
        const int item = check.combo->currentIndex();
        if (item <= 0) {
            ShowMessage(QString::fromUtf8(check.message), caption);
            return;
        }
        if (check.combo == cbNamePort) copy_.portNumber = item;
        else if (check.combo == cbBaudratePort) copy_.baudRate = kBaudRates[item - 1];
        else if (check.combo == cbDataBitsPort) copy_.dataBits = item + 4;
        else if (check.combo == cbParityPort) copy_.parity = item - 1;
        else if (check.combo == cbStopBitsPort) copy_.stopBits = item - 1;
        else if (check.combo == cbTimeRestPort) copy_.timeRest = kRestTimes[item - 1];
        else copy_.timeWait = kWaitTimes[item - 1];
    }
    // From here on nothing can fail, so port values and addresses change together. They are
    // written before done, so that the caller finds them in place when the dialog returns.
    port_ = copy_;
    for (size_t slot = 0; slot < kSlotCount; ++slot) bus_.address[slot] = addresses_[slot];
    done(result);
}

}  // namespace kelvora
