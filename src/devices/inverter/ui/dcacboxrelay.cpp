// The inverter panel's relay outputs: two outputs, each driven by a control
// case (not controlled, digital input 1 or 2, or a voltage compared with a
// criterion), a logic (direct or inverse) and, for the voltage cases, the
// criterion value. Output 1 is settings words 56..58, output 2 words 60..62.
#include <algorithm>

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170texts.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// Steps of the criterion of the voltage cases 3, 4 and 5.
constexpr int32_t kCriterionStep[3] = {10, 100, 100};

// The index is the case number: it is also the button id and the value handed on for the settings
// word, so the order must stay. Items 3 to 5 are the ones that take a criterion.
const char* const kCaseItems[kVk5170ReleCaseCount] = {"Не управляется", "Вход 1", "Вход 2", "Напряжение АБ",
                                                      "Напряжение входной сети", "Напряжение выходной сети"};

}  // namespace

// Builds the widgets and wires them, but reads no settings; the controls get their values when
// SetReleOutUpDown and RefreshReleOut run.
void TFormDcacBox::BuildReleOutGroup(QWidget* parent, QLayout* into) {
    auto* gb = new QGroupBox(QStringLiteral("Выход"), parent);
    gb->setObjectName(QStringLiteral("gbSetReleOutControl"));
    auto* column = new QVBoxLayout(gb);
    tcSetReleOut = new QTabBar(gb);
    tcSetReleOut->setObjectName(QStringLiteral("tcSetReleOut"));
    tcSetReleOut->addTab(QStringLiteral("Выход 1"));
    tcSetReleOut->addTab(QStringLiteral("Выход 2"));
    tcSetReleOut->setExpanding(false);
    // Connected only after both tabs exist: adding the first tab already emits currentChanged, and
    // the handler would then use radio buttons and a criterion field that are not built yet.
    connect(tcSetReleOut, &QTabBar::currentChanged, this, [this](int) { tcSetReleOutChange(); });
    column->addWidget(tcSetReleOut);

    auto* rg = new QGroupBox(QStringLiteral("Управление"), gb);
    rg->setObjectName(QStringLiteral("rgSetReleOutCase"));
    auto* rgColumn = new QVBoxLayout(rg);
    releCaseGroup_ = new QButtonGroup(this);
    for (int k = 0; k < kVk5170ReleCaseCount; ++k) {
        auto* rb = new QRadioButton(QString::fromUtf8(kCaseItems[k]), rg);
        rb->setObjectName(QStringLiteral("rgSetReleOutCaseItem%1").arg(k));
        // The id equals the case number, so idClicked delivers the case directly and
        // RefreshReleOut can find the button by it.
        releCaseGroup_->addButton(rb, k);
        rgColumn->addWidget(rb);
    }
    connect(releCaseGroup_, &QButtonGroup::idClicked, this, &TFormDcacBox::rgSetReleOutCaseClick);
    column->addWidget(rg);

    auto* logic = new QGroupBox(QStringLiteral("Управление"), gb);
    logic->setObjectName(QStringLiteral("gbSetReleOutLogic"));
    auto* grid = new QGridLayout(logic);
    rbtnSetReleOutLogNoInv = new QRadioButton(QStringLiteral("Прямое"), logic);
    rbtnSetReleOutLogNoInv->setObjectName(QStringLiteral("rbtnSetReleOutLogNoInv"));
    rbtnSetReleOutLogInv = new QRadioButton(QStringLiteral("Инверсное"), logic);
    rbtnSetReleOutLogInv->setObjectName(QStringLiteral("rbtnSetReleOutLogInv"));
    connect(rbtnSetReleOutLogNoInv, &QRadioButton::clicked, this, [this] { ReleOutLogicClick(true); });
    connect(rbtnSetReleOutLogInv, &QRadioButton::clicked, this, [this] { ReleOutLogicClick(false); });
    labSetReleOutCriterion = new QLabel(QStringLiteral("Нет значения"), logic);
    labSetReleOutCriterion->setObjectName(QStringLiteral("labSetReleOutCriterion"));
    eSetReleOutCriterion = new TNumberEdit(QStringLiteral("eSetReleOutCriterion"), logic);
    eSetReleOutCriterion->clear();
    eSetReleOutCriterion->setMinimumWidth(70);
    udSetReleOutCriterion = new TUpDown(QStringLiteral("udSetReleOutCriterion"), logic);
    // An empty range until SetReleOutUpDown finds limits for a voltage case. The two decimals set
    // below are likewise a starting value, replaced per case.
    udSetReleOutCriterion->SetRange(0, 0);
    eSetReleOutCriterion->SetUpDown(udSetReleOutCriterion);
    eSetReleOutCriterion->SetDecimals(2);
    eSetReleOutCriterion->SetMessageHandler([this](const QString& text, const QString&) { Message(text); });
    connect(eSetReleOutCriterion, &TNumberEdit::ValueEntered, this, &TFormDcacBox::ReleCriterionEntered);
    // A refused entry changes no setting; the redraw puts the stored value back in the field.
    connect(eSetReleOutCriterion, &TNumberEdit::EntryRefused, this, [this] { RefreshReleOut(); });
    // An arrow click takes the same path as a typed number, with the new position as the raw
    // value.
    connect(udSetReleOutCriterion, &TUpDown::Click, this,
            [this](TUpDownButton) { ReleCriterionEntered(udSetReleOutCriterion->Position()); });
    grid->addWidget(rbtnSetReleOutLogNoInv, 0, 0);
    grid->addWidget(rbtnSetReleOutLogInv, 0, 1, 1, 2);
    grid->addWidget(labSetReleOutCriterion, 1, 0, 1, 3);
    grid->addWidget(eSetReleOutCriterion, 2, 0, 1, 2);
    grid->addWidget(udSetReleOutCriterion, 2, 2);
    column->addWidget(logic);
    into->addWidget(gb);
}

// No current tab (index -1) counts as output 1.
int TFormDcacBox::ReleTab() const { return tcSetReleOut->currentIndex() == 1 ? 1 : 0; }

// The selected output's case; a case beyond the table counts as 0 for the
// display (the word itself stays).
uint16_t TFormDcacBox::ReleCase() const {
    // Each output's words start 4 after the previous one's: with the first at 56, output 2 gives
    // 56 + 4 * 1 = 60. The result is always below the case count, so callers can index buttons and
    // names with it; a stored 7, for example, yields 0.
    const uint16_t c = data_.configEdit[size_t(kVk5170WordRele1Case + 4 * ReleTab())];
    return c < kVk5170ReleCaseCount ? c : 0;
}

// Redraws the group from the edited settings and writes nothing to them. The edit handlers end
// here, so the controls show what was really stored.
void TFormDcacBox::RefreshReleOut() {
    const size_t first = size_t(kVk5170WordRele1Case + 4 * ReleTab());
    const uint16_t c = ReleCase();
    // Checking buttons from code must not pass for a user's choice, so their signals are held
    // until the method returns.
    const QSignalBlocker b1(releCaseGroup_);
    const QSignalBlocker b2(rbtnSetReleOutLogNoInv);
    const QSignalBlocker b3(rbtnSetReleOutLogInv);
    releCaseGroup_->button(c)->setChecked(true);
    // Case 0 disables everything below the case list, cases 1 and 2 allow only the logic, and 3 to
    // 5 the criterion too.
    const bool logicOn = c != 0;
    const bool valueOn = c >= 3;
    rbtnSetReleOutLogNoInv->setEnabled(logicOn);
    rbtnSetReleOutLogInv->setEnabled(logicOn);
    eSetReleOutCriterion->setEnabled(valueOn);
    udSetReleOutCriterion->setEnabled(valueOn);
    // Any nonzero word shows as direct, though a click stores exactly 1.
    if (data_.configEdit[first + 1] != 0)
        rbtnSetReleOutLogNoInv->setChecked(true);
    else
        rbtnSetReleOutLogInv->setChecked(true);
    const int16_t* row = nullptr;
    // The call has to point row at the case's entry, as it is read at once: a zero row[0] leaves
    // the field blank, and row[1] is the number of decimals.
    Vk5170GetReleCriterion(row, c);
    if (row[0] == 0)
        eSetReleOutCriterion->ShowValueText(QString());
    else
        eSetReleOutCriterion->ShowValueText(UnsignedScaledText(data_.configEdit[first + 2], unsigned(row[1])));
}

// Fits the label, decimals and arrows to the selected case. A case with no entry in the limit
// table keeps the previous range, step and position; RefreshReleOut disables the arrows for cases
// below 3.
void TFormDcacBox::SetReleOutUpDown() {
    const uint16_t c = ReleCase();
    labSetReleOutCriterion->setText(QString::fromUtf8(Vk5170CriterionNames[c]));
    const int16_t* row = nullptr;
    Vk5170GetReleCriterion(row, c);
    eSetReleOutCriterion->SetDecimals(uint8_t(row[1]));
    for (size_t k = 0; k < 3; ++k) {
        // Limits and steps are paired by position k, not by case number, so both tables must keep
        // the same order.
        const TVk5170ReleCaseLimit& limit = Vk5170ReleCaseLimits[k];
        if (limit.controlCase != c) continue;
        // The range goes first, because until then the arrows hold the previous case's limits, or
        // 0 to 0 at the start.
        udSetReleOutCriterion->SetRange(limit.minimum, limit.maximum);
        udSetReleOutCriterion->SetIncrement(kCriterionStep[k]);
        udSetReleOutCriterion->SetPosition(
            data_.configEdit[size_t(kVk5170WordRele1Case + 4 * ReleTab() + 2)]);
    }
}

void TFormDcacBox::tcSetReleOutChange() {
    // Decimals and range are set before the redraw, so the text goes into a field already fitted
    // to the new output.
    SetReleOutUpDown();
    RefreshReleOut();
}

void TFormDcacBox::rgSetReleOutCaseClick(int item) {
    if (item < 0 || item >= kVk5170ReleCaseCount) return;
    // The case must be stored first: both calls below read it back through ReleCase.
    Vk5170SetReleCase(data_.configEdit, unsigned(ReleTab()), uint16_t(item));
    SetReleOutUpDown();
    RefreshReleOut();
}

void TFormDcacBox::ReleOutLogicClick(bool direct) {
    // The logic word follows the case word: for output 2, 56 + 4 + 1 = 61.
    data_.configEdit[size_t(kVk5170WordRele1Case + 4 * ReleTab() + 1)] = direct ? 1 : 0;
    RefreshReleOut();
}

void TFormDcacBox::ReleCriterionEntered(int32_t value) {
    // Without a voltage case the number is dropped and the redraw restores the field. The cast
    // keeps the low 16 bits, so the value must arrive within 0 to 65535.
    if (ReleCase() >= 3) data_.configEdit[size_t(kVk5170WordRele1Case + 4 * ReleTab() + 2)] = uint16_t(value);
    RefreshReleOut();
}

}  // namespace kelvora
