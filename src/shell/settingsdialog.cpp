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

#include "link/devicevocabulary.h"
#include "ui/ask.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

constexpr int kBaudRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kRestTimes[] = {10000, 20000, 30000, 40000, 50000};
constexpr int kWaitTimes[] = {50000, 100000, 200000, 400000, 800000, 1600000};

struct TSlotNames {
    const char* caption;
    const char* check;
    const char* edit;
    const char* upDown;
};
// In the order of the device slots.
constexpr TSlotNames kSlotNames[kSlotCount] = {
    {"Феррант", "chbFerRant", "eFerRantRs485Addr", "udFerRantRs485Addr"},
    {"ВК-5170", "chbDcacBox", "eDcacBoxRs485Addr", "udDcacBoxRs485Addr"},
    {"КМУ", "chbBms", "eBmsRs485Addr", "udBmsRs485Addr"},
    {"КМУ версия 4", "chbBmsv4", "eBmsv4Rs485Addr", "udBmsv4Rs485Addr"},
    {"ЛК-5", "chbRc", "eRcRs485Addr", "udRcRs485Addr"},
    {"ТРН-7_900", "chbUps_7_900", "eUps_7_900_Rs485Addr", "udUps_7_900_Rs485Addr"},
};
// Where the groups sit in the grid of "Устройства" (the version-4 group is hidden).
constexpr int kSlotCell[kSlotCount][2] = {{0, 0}, {0, 1}, {1, 0}, {3, 0}, {1, 1}, {2, 0}};

int BaudItem(int32_t baud) {
    for (int i = 0; i < int(std::size(kBaudRates)); ++i)
        if (kBaudRates[i] == baud) return i + 1;
    return 6;   // "9600"
}

int RestItem(int32_t rest) {
    for (int i = 0; i < 4; ++i)
        if (kRestTimes[i] == rest) return i + 1;
    return 5;   // "50"
}

int WaitItem(int32_t wait) {
    for (int i = 1; i < int(std::size(kWaitTimes)); ++i)
        if (kWaitTimes[i] == wait) return i + 1;
    return 1;   // "50"
}

QComboBox* Combo(QWidget* parent, const char* name, const QString& first, const QStringList& items) {
    auto* cb = new QComboBox(parent);
    cb->setObjectName(QString::fromLatin1(name));
    cb->addItem(first);
    cb->addItems(items);
    cb->setCurrentIndex(0);
    return cb;
}

QString PortItemText(int number, const std::vector<std::string>& names) {
    QString text = QStringLiteral("COM%1").arg(number);
    if (number <= int(names.size())) text += QStringLiteral(" (%1)").arg(QString::fromStdString(names[size_t(number - 1)]));
    return text;
}

}  // namespace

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
    setFixedSize(562, 388);

    auto* gbPort = new QGroupBox(QStringLiteral("Настройки порта"), this);
    gbPort->setObjectName(QStringLiteral("gbPort"));
    auto* portBox = new QVBoxLayout(gbPort);
    portBox->setSpacing(2);

    std::vector<std::string> names;
    EnumComPorts(names);
    QStringList ports;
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
    for (const auto& [label, combo] : rows) {
        portBox->addWidget(new QLabel(QString::fromUtf8(label), gbPort));
        portBox->addWidget(combo);
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { PortFieldChange(); });
    }
    portBox->addStretch();

    auto* gbDevices = new QGroupBox(QStringLiteral("Устройства"), this);
    gbDevices->setObjectName(QStringLiteral("gbDevices"));
    auto* grid = new QGridLayout(gbDevices);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TSlotNames& n = kSlotNames[slot];
        TSlotControls& c = slots_[size_t(slot)];
        c.group = new QGroupBox(QString::fromUtf8(n.caption), gbDevices);
        c.group->setObjectName(QStringLiteral("gb%1").arg(QString::fromLatin1(n.check).mid(3)));
        auto* row = new QGridLayout(c.group);
        c.check = new QCheckBox(QStringLiteral("Разрешение"), c.group);
        c.check->setObjectName(QString::fromLatin1(n.check));
        c.edit = new QLineEdit(c.group);
        c.edit->setObjectName(QString::fromLatin1(n.edit));
        c.edit->setReadOnly(true);
        c.edit->setFixedWidth(48);
        c.upDown = new TUpDown(QString::fromLatin1(n.upDown), c.group);
        auto* label = new QLabel(QStringLiteral("Адрес"), c.group);
        row->addWidget(c.check, 0, 0, 1, 3);
        row->addWidget(label, 1, 0);
        row->addWidget(c.edit, 1, 1);
        row->addWidget(c.upDown, 1, 2, Qt::AlignLeft);
        row->setColumnStretch(3, 1);
        grid->addWidget(c.group, kSlotCell[slot][0], kSlotCell[slot][1]);
        connect(c.check, &QCheckBox::clicked, this, [this, slot] { SlotCheckClick(slot); });
        connect(c.upDown, &TUpDown::Click, this, [this, slot] { SlotUpDownClick(slot); });
    }
    // The version-4 cell monitor is not offered here.
    slots_[kSlotCellMonitorV4].group->setVisible(false);
    grid->setRowStretch(4, 1);

    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnSave = new QPushButton(QStringLiteral("Применить и сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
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
}

void TFormSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TFormSettings::FormActivate() {
    activating_ = true;
    flags_ = uint16_t((portOpenState_ ? portOpenState_() : 0) & ~1u);
    copy_ = port_;
    bus_.changedFlags &= uint16_t(~1u);
    bus_.enableToggles.fill(0);
    bus_.count = kSlotCount;
    for (size_t slot = 0; slot < kSlotCount; ++slot) addresses_[slot] = bus_.address[slot];

    cbNamePort->setCurrentIndex(copy_.portNumber >= 0 && copy_.portNumber < cbNamePort->count() ? copy_.portNumber : 0);
    cbBaudratePort->setCurrentIndex(BaudItem(copy_.baudRate));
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
        c.upDown->SetRange(1, 247);
        c.upDown->SetIncrement(1);
        c.upDown->SetPosition(addresses_[slot]);
    }
    activating_ = false;
}

void TFormSettings::PortFieldChange() {
    if (!activating_) flags_ |= 0x01;
}

void TFormSettings::SlotCheckClick(int slot) {
    bus_.enableToggles[size_t(slot)] ^= 1;
    bus_.changedFlags |= 0x01;
}

void TFormSettings::SlotUpDownClick(int slot) {
    TSlotControls& c = slots_[size_t(slot)];
    addresses_[size_t(slot)] = uint16_t(c.upDown->Position());
    c.edit->setText(QString::number(addresses_[size_t(slot)]));
    bus_.changedFlags |= 0x01;
}

void TFormSettings::Apply(int result) {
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
    port_ = copy_;
    for (size_t slot = 0; slot < kSlotCount; ++slot) bus_.address[slot] = addresses_[slot];
    done(result);
}

}  // namespace kelvora
