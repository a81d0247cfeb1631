// The UPS settings editor: the battery type and the charge stages of the
// group "Заряд". The type radios are enabled by the device's type flags
// (Sdp word 2); the stage tabs, their locks, defaults, limits and the
// carry-over of an edited value to the stages tied to it come from the
// charge-profile rules.
#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "common/textformat.h"
#include "devices/ups/trntexts.h"
#include "devices/ups/ui/upssettings.h"
#include "link/registercodec.h"
#include "ui/numberedit.h"
#include "ui/updown.h"

namespace kelvora {

namespace {

// Sdp word 2: the battery types the device supports.
constexpr uint16_t kSdpTypeBattFlags = 2;

// Ties one radio to the type codes it stands for. ShowBatteryType ticks it for either code, while
// a click always applies code.
struct TBattTypeRadio {
    const char* name;
    const char* caption;
    uint16_t code;       // the type its click applies
    uint16_t alsoCode;   // another type it stands for (the code itself when none)
    uint16_t flagBit;    // bit of the type flags that enables it
};
// A type word of 4 and one of 36 both tick User TRAC, but ticking that radio stores 36; LI does
// the same with 8 and 40. The row number is also the button id, the grid position and the index
// into battTypeRadios, so a row added here needs the loops over 6 changed too.
constexpr TBattTypeRadio kBattTypeRadios[6] = {
    {"rbtnSetBattTypeGel", "GEL", 0, 0, 0},
    {"rbtnSetBattTypeAgm", "AGM", 1, 1, 1},
    {"rbtnSetBattTypeFlo", "FLOODED", 2, 2, 2},
    {"rbtnSetBattTypeUAcid", "User ACID", 32, 32, 5},
    {"rbtnSetBattTypeUTrac", "User TRAC", 36, 4, 6},
    {"rbtnSetBattTypeULi", "User LI", 40, 8, 7},
};

// The stage fields: current, voltage, time.
enum TStageValue : int { kStageCurrent = 0, kStageVoltage = 1, kStageTime = 2 };
// Indexed by TStageValue. The rows in BuildStageControls and the mins, maxs and steps in
// SetupStageUpDowns follow the same order, so all of them must be reordered together.
constexpr uint16_t kStageFieldOf[3] = {trn::stage::kCurrent1, trn::stage::kVoltage1, trn::stage::kTimeStage};
// The bit a tab's mask must have set for the field to be editable, in the same current, voltage,
// time order.
constexpr uint16_t kStageMaskOf[3] = {kTrnMaskCurrent, kTrnMaskVoltage, kTrnMaskTime};

}  // namespace

// ---------------------------------------------------------------------------
// Creation

void TUpsSettingsEditor::BuildStageControls(QWidget* parent, QLayout* typesInto, QLayout* stagesInto) {
    gbSetChargeTypeBatt = new QGroupBox(QStringLiteral("Тип АБ"), parent);
    gbSetChargeTypeBatt->setObjectName(QStringLiteral("gbSetChargeTypeBatt"));
    auto* radios = new QGridLayout(gbSetChargeTypeBatt);
    battTypeGroup = new QButtonGroup(this);
    // Ticking one radio unticks the others, so a click raises toggled twice: once with false for
    // the old type and once with true for the new one.
    battTypeGroup->setExclusive(true);
    for (int r = 0; r < 6; ++r) {
        const TBattTypeRadio& def = kBattTypeRadios[r];
        auto* rb = new QRadioButton(QString::fromLatin1(def.caption), gbSetChargeTypeBatt);
        rb->setObjectName(QString::fromLatin1(def.name));
        battTypeGroup->addButton(rb, r);
        battTypeRadios[size_t(r)] = rb;
        // Fills two rows of three: radio 4 lands in row 1, column 1.
        radios->addWidget(rb, r / 3, r % 3);
        // Copied out of the table row so that the lambda holds the plain number by value.
        const uint16_t code = def.code;
        // Only a radio that becomes ticked applies its type: clicking the
        // type already shown changes nothing.
        connect(rb, &QRadioButton::toggled, this, [this, code](bool on) {
            // The signal also comes from setChecked, not just from the user, which is why
            // ShowBatteryType has to block it while it redraws.
            if (on) ApplyBatteryType(code);
        });
    }
    typesInto->addWidget(gbSetChargeTypeBatt);

    auto* stages = new QWidget(parent);
    stages->setObjectName(QStringLiteral("pnlSettingsStage"));
    auto* column = new QVBoxLayout(stages);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tcSettingsStage = new QTabBar(stages);
    tcSettingsStage->setObjectName(QStringLiteral("tcSettingsStage"));
    tcSettingsStage->setExpanding(false);
    tcSettingsStage->setUsesScrollButtons(false);
    tcSettingsStage->setElideMode(Qt::ElideNone);
    // Until the first refill: the twelve numbered stages.
    for (int i = 1; i <= 12; ++i) tcSettingsStage->addTab(QStringLiteral("Стадия %1").arg(i));
    // Connected after the tabs are added: the first addTab makes its tab current and emits
    // currentChanged, and RefreshStageTab would then run before the stage fields below exist.
    connect(tcSettingsStage, &QTabBar::currentChanged, this, [this](int) { RefreshStageTab(); });
    auto* frame = new QFrame(stages);
    frame->setObjectName(QStringLiteral("pnlSettingsStageFields"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(frame);
    chbSettingsStageEnable = new QCheckBox(QStringLiteral("Разрешение"), frame);
    chbSettingsStageEnable->setObjectName(QStringLiteral("chbSettingsStageEnable"));
    // Uses clicked, which setChecked does not emit, so redrawing the box from the image never
    // writes back into the image.
    connect(chbSettingsStageEnable, &QCheckBox::clicked, this, [this] { StageEnableClick(); });
    grid->addWidget(chbSettingsStageEnable, 0, 0, 1, 3);
    // One row per TStageValue. The step is in raw units, so 100 for the current is 1 A;
    // SetupStageUpDowns sets range and step again for the stage being shown.
    const struct {
        const char* suffix;
        const char* caption;
        uint16_t word;   // stage 1's word: the decimals of every stage
        int32_t step;
    } rows[3] = {{"SetChargeStageCurrent1", "Ток, А", 113, 100},
                 {"SetChargeStageVoltage1", "Напряжение, В", 114, 10},
                 {"SetChargeStageTime", "Время, ДД.ЧЧ:ММ", 116, 1}};
    for (int k = 0; k < 3; ++k) {
        const QString suffix = QString::fromLatin1(rows[k].suffix);
        auto* label = new QLabel(QString::fromUtf8(rows[k].caption), frame);
        label->setObjectName(QStringLiteral("lab") + suffix);
        auto* edit = new TNumberEdit(QStringLiteral("e") + suffix, frame);
        edit->clear();
        edit->setMinimumWidth(90);
        edit->setMaximumWidth(130);
        auto* upDown = new TUpDown(QStringLiteral("ud") + suffix, frame);
        // An empty range until a stage is known; SetupStageUpDowns fills in the real one.
        upDown->SetRange(0, 0);
        upDown->SetIncrement(rows[k].step);
        edit->SetUpDown(upDown);
        edit->SetDecimals(uint8_t(TrnSdsDescriptors[rows[k].word].decimals));
        edit->SetMessageHandler([this](const QString& text, const QString&) { Notify(text); });
        connect(edit, &TNumberEdit::ValueEntered, this, [this, k](int32_t value) { StageValueEntered(k, value); });
        // A refused entry leaves the image untouched, so the field is simply redrawn from it and
        // the typed text disappears.
        connect(edit, &TNumberEdit::EntryRefused, this, [this, k] {
            const uint16_t slot = SelectedSlot();
            if (k == kStageCurrent) ShowStageCurrent(slot);
            else if (k == kStageVoltage) ShowStageVoltage(slot);
            else ShowStageTime(slot);
        });
        // The handler reads the new value from the up-down's position, so the button that was
        // pressed does not matter.
        connect(upDown, &TUpDown::Click, this, [this, k](TUpDownButton) { StageUpDownClick(k); });
        stageLabels[size_t(k)] = label;
        stageEdits[size_t(k)] = edit;
        stageUpDowns[size_t(k)] = upDown;
        grid->addWidget(label, k + 1, 0);
        grid->addWidget(edit, k + 1, 1);
        grid->addWidget(upDown, k + 1, 2);
    }
    grid->setColumnStretch(0, 1);
    column->addWidget(tcSettingsStage);
    column->addWidget(frame);
    stagesInto->addWidget(stages);
}

// ---------------------------------------------------------------------------
// Battery type

void TUpsSettingsEditor::ShowBatteryType() {
    // Redraws the radios from the edited image without applying anything. With signals on, ticking
    // a radio would call ApplyBatteryType and replace the stage values just loaded with defaults.
    const uint16_t type = data_.sdsEdit[trn::word::kTypeBatt];
    const QSignalBlocker blockGroup(battTypeGroup);
    // The earlier blocked state of each radio is kept and put back, so a caller that had already
    // blocked them finds them still blocked.
    std::array<bool, 6> wasBlocked{};
    for (size_t r = 0; r < 6; ++r) wasBlocked[r] = battTypeRadios[r]->blockSignals(true);
    // A type without a radio ticks none.
    battTypeGroup->setExclusive(false);
    // Exclusivity is off during this loop because an exclusive group refuses to untick its last
    // ticked button, and an unknown type would leave the old one showing.
    for (size_t r = 0; r < 6; ++r)
        battTypeRadios[r]->setChecked(type == kBattTypeRadios[r].code || type == kBattTypeRadios[r].alsoCode);
    battTypeGroup->setExclusive(true);
    for (size_t r = 0; r < 6; ++r) battTypeRadios[r]->blockSignals(wasBlocked[r]);
}

// Each radio looks at its own bit: flags of 0x21 have bits 0 and 5 set and enable GEL and User
// ACID only. The tick is not changed, so a type the device does not flag can still be shown as the
// current one.
void TUpsSettingsEditor::EnableBatteryTypes() {
    const uint16_t flags = data_.sdpRead[kSdpTypeBattFlags];
    for (size_t r = 0; r < 6; ++r) battTypeRadios[r]->setEnabled((flags >> kBattTypeRadios[r].flagBit) & 1u);
}

// Switches the edited image to another battery type. All five stages go back to that type's
// defaults, so earlier stage edits are lost, while the capacity word is kept. Limits are built
// before the up-downs that read them, and the texts are drawn last from the finished image.
void TUpsSettingsEditor::ApplyBatteryType(uint16_t type) {
    // The list is looked up before the image is touched. For an unknown type the lookup leaves the
    // list empty, the status line reports it, and the image keeps its old type and stages.
    stageList_.typeBatt = type;
    if (!TrnGetStageList(stageList_)) {
        Status(QString::fromUtf8(kUpsTypeNotSet));
        return;
    }
    // The voltage code comes from the stage list, not from the image, and is written into the
    // image together with the type.
    TrnBuildDefaultProfile(data_.sdsEdit, stageList_.typeBattVoltage, stageList_.typeBatt);
    stageList_.tabIndex = 0;
    ShowStageTabs();
    EnableStageFields();
    BuildAllLimits();
    const int capacity = FieldOfWord(trn::word::kCapacityBatt);
    const int off = FieldOfWord(trn::word::kChargeCurrentOff);
    const int recom = FieldOfWord(trn::word::kChargeVoltageRecom);
    for (int f : {capacity, off, recom}) SetupSettingsUpDown(f);
    SetupStageUpDowns();
    for (int f : {capacity, off, recom}) ShowSettingsField(f);
    ShowStageFields(SelectedSlot());
}

// ---------------------------------------------------------------------------
// Stage tabs

uint16_t TUpsSettingsEditor::StageTabToSlot(int tab) const {
    // Slot 0 means that no stage can be shown, and the callers test for it before they touch a
    // stage word.
    if (stageList_.count == 0 || !stageList_.stageSlots) return 0;
    // A tab outside the list falls back to the first one. For TRAC, tab 1 gives slot 6, which is
    // stage 4, and tab 9 gives slot 3, which is stage 1.
    if (tab < 0 || tab >= int(stageList_.count) || tab >= int(kTrnStageTabs)) tab = 0;
    const uint16_t slot = (*stageList_.stageSlots)[size_t(tab)];
    return TrnIsStageSlot(slot) ? slot : 0;
}

// Rebuilds the tab captions for the current list and locks the capacity field unless the list
// allows editing it, which it does for GEL, AGM and FLOODED, whose stage currents are computed
// from the capacity.
void TUpsSettingsEditor::ShowStageTabs() {
    const int capacity = FieldOfWord(trn::word::kCapacityBatt);
    const bool editable = (stageList_.flags & kTrnStageListCapacityEditable) != 0;
    labels_[size_t(capacity)]->setEnabled(editable);
    edits_[size_t(capacity)]->setEnabled(editable);
    upDowns_[size_t(capacity)]->setEnabled(editable);

    // Removing and adding tabs moves the current index. Unblocked, each move would run
    // RefreshStageTab and overwrite the tabIndex that the last line restores.
    const QSignalBlocker block(tcSettingsStage);
    while (tcSettingsStage->count() > 0) tcSettingsStage->removeTab(tcSettingsStage->count() - 1);
    const uint16_t count = std::min<uint16_t>(stageList_.count, kTrnStageTabs);
    for (uint16_t t = 0; t < count; ++t) {
        const uint16_t slot = StageTabToSlot(t);
        QString caption;
        // Captions are looked up by slot, not by tab position; a slot beyond the name table gets
        // an empty caption.
        if (stageList_.family && slot < stageList_.family->size()) caption = (*stageList_.family)[slot];
        tcSettingsStage->addTab(caption);
    }
    if (count > 0) tcSettingsStage->setCurrentIndex(stageList_.tabIndex < count ? stageList_.tabIndex : 0);
}

// A value field is editable only when two conditions hold: the stage's Descript word does not lock
// its values, and the mask of the tab has the field's bit. The enable box has a separate lock bit,
// so it can be open while the values are locked, and the other way round.
void TUpsSettingsEditor::EnableStageFields() {
    const uint16_t slot = SelectedSlot();
    if (slot == 0) {
        // No stage to show: nothing of a stage can be edited.
        chbSettingsStageEnable->setEnabled(false);
        for (size_t k = 0; k < 3; ++k) {
            stageLabels[k]->setEnabled(false);
            stageEdits[k]->setEnabled(false);
            stageUpDowns[k]->setEnabled(false);
        }
        return;
    }
    const uint16_t descript = data_.sdsEdit[TrnStageWord(slot, trn::stage::kDescript)];
    chbSettingsStageEnable->setEnabled(!(descript & kTrnStageSwitchLocked));
    uint16_t mask = 0;
    if (stageList_.masks) {
        // Uses the same fallback to tab 0 as StageTabToSlot, so that the mask and the slot
        // describe the same stage.
        const int tab = stageList_.tabIndex < stageList_.count ? stageList_.tabIndex : 0;
        mask = (*stageList_.masks)[size_t(std::min<int>(tab, kTrnStageTabs - 1))];
    }
    for (size_t k = 0; k < 3; ++k) {
        // Without a mask table the mask stays 0 and all three fields are disabled.
        const bool on = !(descript & kTrnStageValuesLocked) && (mask & kStageMaskOf[k]);
        stageLabels[k]->setEnabled(on);
        stageEdits[k]->setEnabled(on);
        stageUpDowns[k]->setEnabled(on);
    }
}

// The limits that the carry-over of an edited stage value derives, so that
// they hold on every tab and after every refill: TRAC stage 4 and LI stage
// 3 take at most the current of stage 1, LI stage 5 at most that of stage 3
// less 1 A (but at least 1 A).
static void BuildDerivedStageLimits(const TTrnSettingsImage& image, TUpsProfileLimits& limits) {
    // The image is addressed by slot and the limits by stage number less one: stage 3 is slot 5 in
    // the image and index 2 in the limits.
    const TUpsBattGroup group = TrnBattGroup(image[trn::word::kTypeBatt]);
    const uint16_t stage1 = image[TrnStageWord(3, trn::stage::kCurrent1)];
    const uint16_t stage3 = image[TrnStageWord(5, trn::stage::kCurrent1)];
    if (group == TUpsBattGroup::Trac) {
        limits.current1Min[3] = kTrnChargeCurrentOffFloor;
        limits.current1Max[3] = stage1;
    } else if (group == TUpsBattGroup::Li) {
        limits.current1Min[2] = kTrnChargeCurrentOffFloor;
        limits.current1Max[2] = stage1;
        limits.current1Min[4] = kTrnChargeCurrentOffFloor;
        // Computed in 32 bits because the difference can be negative. A stage 3 current of 700
        // gives a top of 600; one of 150 gives 50, which is raised to the floor of 100.
        limits.current1Max[4] = uint16_t(std::max<int32_t>(int32_t(stage3) - 100, kTrnChargeCurrentOffFloor));
    }
}

// The derived limits must come last, since the table limits write the same entries. For LI with
// 1000 in stage 1, the table sets the stage 3 maximum to 5000 and the derived step lowers it to
// 1000.
void TUpsSettingsEditor::BuildStageLimits() {
    TrnBuildStageCurrent1Limits(data_.sdsEdit, profileLimits_);
    TrnBuildStageVoltage1Limits(data_.sdsEdit, profileLimits_);
    TrnBuildStageTimeStageLimits(data_.sdsEdit, profileLimits_);
    BuildDerivedStageLimits(data_.sdsEdit, profileLimits_);
}

// Adds the capacity and cut-off limits, which depend on the battery type, to the stage limits that
// a tab change rebuilds.
void TUpsSettingsEditor::BuildAllLimits() {
    TrnBuildCapacityBattLimits(data_.sdsEdit, profileLimits_);
    TrnBuildChargeCurrentOffLimits(data_.sdsEdit, profileLimits_);
    BuildStageLimits();
}

// Loads range, step and position of the three up-downs from the limits and the image. The limits
// have to be current before this runs, as nothing is recalculated here.
void TUpsSettingsEditor::SetupStageUpDowns() {
    const uint16_t slot = SelectedSlot();
    if (slot == 0) {
        for (TUpDown* ud : stageUpDowns) ud->SetRange(0, 0);
        return;
    }
    // The limit arrays start at stage 1, so slot 7 reads index 4.
    const size_t i = size_t(slot - kTrnFirstStageSlot);
    const int32_t mins[3] = {profileLimits_.current1Min[i], profileLimits_.voltage1Min[i],
                             profileLimits_.timeStageMin[i]};
    const int32_t maxs[3] = {profileLimits_.current1Max[i], profileLimits_.voltage1Max[i],
                             profileLimits_.timeStageMax[i]};
    const int32_t steps[3] = {100, 10, profileLimits_.timeStageStep[i]};
    for (size_t k = 0; k < 3; ++k) {
        TUpDown* ud = stageUpDowns[k];
        // Keeps the range from turning upside down. If stage 1 holds only 60, the derived LI range
        // for stage 3 would be 100 to 60, and it becomes 100 to 100.
        ud->SetRange(mins[k], std::max(mins[k], maxs[k]));
        ud->SetIncrement(steps[k]);
        // The next click steps from this position, so it has to match the stored word and is set
        // after the range that bounds it.
        ud->SetPosition(data_.sdsEdit[TrnStageWord(slot, kStageFieldOf[k])]);
    }
}

// Handles a change of tab. The fields of the new stage are drawn from the image, which also brings
// up values that an edit on another tab carried over to it.
void TUpsSettingsEditor::RefreshStageTab() {
    if (stageList_.count == 0) {
        Status(QString::fromUtf8(kUpsTypeNotSet));
        return;
    }
    // The index is stored first because the field locks below read it from the list. A tab bar
    // without tabs reports -1, which is stored as 0.
    stageList_.tabIndex = uint16_t(std::max(0, tcSettingsStage->currentIndex()));
    EnableStageFields();
    BuildStageLimits();
    SetupStageUpDowns();
    ShowStageFields(SelectedSlot());
}

// ---------------------------------------------------------------------------
// Stage fields

void TUpsSettingsEditor::ShowStageEnable(uint16_t slot) {
    const QSignalBlocker block(chbSettingsStageEnable);
    // The bit in the Descript word means off, so the tick is its inverse. Without a stage the box
    // is unticked.
    chbSettingsStageEnable->setChecked(slot != 0 &&
                                       !(data_.sdsEdit[TrnStageWord(slot, trn::stage::kDescript)] & kTrnStageOff));
}

void TUpsSettingsEditor::ShowStageCurrent(uint16_t slot) {
    // Without a stage the field is blanked, so no value of an earlier stage stays visible.
    if (slot == 0) return stageEdits[kStageCurrent]->ShowValueText({});
    stageEdits[kStageCurrent]->ShowValueText(UnsignedScaledText(
        data_.sdsEdit[TrnStageWord(slot, trn::stage::kCurrent1)], TrnSdsDescriptors[113].decimals));
}

void TUpsSettingsEditor::ShowStageVoltage(uint16_t slot) {
    if (slot == 0) return stageEdits[kStageVoltage]->ShowValueText({});
    stageEdits[kStageVoltage]->ShowValueText(UnsignedScaledText(
        data_.sdsEdit[TrnStageWord(slot, trn::stage::kVoltage1)], TrnSdsDescriptors[114].decimals));
}

void TUpsSettingsEditor::ShowStageTime(uint16_t slot) {
    if (slot == 0) return stageEdits[kStageTime]->ShowValueText({});
    const uint16_t minutes = data_.sdsEdit[TrnStageWord(slot, trn::stage::kTimeStage)];
    // The formatter takes days, so 720 minutes are passed as 0.5. Zero is shown as the first
    // criterion name instead of a duration.
    stageEdits[kStageTime]->ShowValueText(minutes == 0 ? TrnCriterionNames()[0]
                                                       : FormatDurationDHM(double(minutes) / 1440.0));
}

void TUpsSettingsEditor::ShowStageFields(uint16_t slot) {
    ShowStageEnable(slot);
    ShowStageCurrent(slot);
    ShowStageVoltage(slot);
    ShowStageTime(slot);
}

// Stores a typed value and then runs the carry-over, in that order, because the carry-over reads
// the new value from the image.
void TUpsSettingsEditor::StageValueEntered(int which, int32_t value) {
    const uint16_t slot = SelectedSlot();
    if (slot == 0) return ShowStageFields(0);
    data_.sdsEdit[TrnStageWord(slot, kStageFieldOf[which])] = uint16_t(value);
    ApplyStageValue(which, slot);
}

// Same path as a typed value, except that the number comes from the up-down's position.
void TUpsSettingsEditor::StageUpDownClick(int which) {
    const uint16_t slot = SelectedSlot();
    if (slot == 0) return;
    data_.sdsEdit[TrnStageWord(slot, kStageFieldOf[which])] = uint16_t(stageUpDowns[size_t(which)]->Position());
    ApplyStageValue(which, slot);
}

// After a stage value was stored: the carry-over to the stages tied to it,
// the derived largest current and total charge time, and the fields that
// show what changed.
void TUpsSettingsEditor::ApplyStageValue(int which, uint16_t slot) {
    // The carry-over follows the type of the stage list, which is also the one that decided which
    // slots the tabs show.
    const uint16_t type = stageList_.typeBatt;
    switch (which) {
    case kStageCurrent: {
        TrnPropagateStageCurrent1(data_.sdsEdit, type, slot, profileLimits_);
        // The carry-over sets limits only for the stages it touches. This rebuilds all the derived
        // ones from the final stage currents.
        BuildDerivedStageLimits(data_.sdsEdit, profileLimits_);
        const int off = FieldOfWord(trn::word::kChargeCurrentOff);
        // The carry-over may have moved both the range and the value of the cut-off current, so
        // its up-down and its text are refreshed as well.
        SetupSettingsUpDown(off);
        ShowStageCurrent(slot);
        ShowSettingsField(off);
        break;
    }
    case kStageVoltage:
        TrnPropagateStageVoltage1(data_.sdsEdit, type, slot);
        ShowStageVoltage(slot);
        break;
    default:
        TrnPropagateStageTimeStage(data_.sdsEdit, type, slot);
        ShowStageTime(slot);
        break;
    }
    // Both totals read every stage, so they are computed after the carry-over has written the tied
    // stages.
    TrnComputeChargeCurrentMax(data_.sdsEdit);
    TrnComputeChargeTimeMax(data_.sdsEdit);
}

// Flips only the off bit of the Descript word and leaves its lock bits alone. Stages that are off
// do not count in the largest current and the total time, so both are computed again.
void TUpsSettingsEditor::StageEnableClick() {
    const uint16_t slot = SelectedSlot();
    if (slot != 0) {
        uint16_t& descript = data_.sdsEdit[TrnStageWord(slot, trn::stage::kDescript)];
        if (chbSettingsStageEnable->isChecked())
            descript &= uint16_t(~kTrnStageOff);
        else
            descript |= kTrnStageOff;
        TrnComputeChargeCurrentMax(data_.sdsEdit);
        TrnComputeChargeTimeMax(data_.sdsEdit);
    }
    // Draws the box from the image again; without a stage this takes back the tick the click has
    // just set.
    ShowStageEnable(slot);
}

// A click on the capacity's up-down: every stage takes its factory values
// for the new capacity.
void TUpsSettingsEditor::LoadStageDefaults() {
    // The new capacity must already be in the image, because the preset types multiply it into
    // their stage currents.
    for (uint16_t slot = kTrnFirstStageSlot; slot <= kTrnLastStageSlot; ++slot)
        TrnLoadDefaultStage(data_.sdsEdit, slot);
    // Runs after the stages are loaded, since for the user types the upper bound of the cut-off
    // comes from a stage current.
    TrnClampChargeCurrentOff(data_.sdsEdit);
    TrnClampChargeVoltageRecom(data_.sdsEdit);
    TrnComputeChargeCurrentMax(data_.sdsEdit);
    TrnComputeChargeTimeMax(data_.sdsEdit);
    stageList_.tabIndex = 0;
    if (stageList_.count > 0) {
        // The move to the first tab must not trigger RefreshStageTab; the steps below do that work
        // once, for the finished image.
        const QSignalBlocker block(tcSettingsStage);
        tcSettingsStage->setCurrentIndex(0);
    }
    EnableStageFields();
    TrnBuildChargeCurrentOffLimits(data_.sdsEdit, profileLimits_);
    BuildStageLimits();
    const int off = FieldOfWord(trn::word::kChargeCurrentOff);
    const int recom = FieldOfWord(trn::word::kChargeVoltageRecom);
    SetupSettingsUpDown(off);
    SetupSettingsUpDown(recom);
    SetupStageUpDowns();
    ShowSettingsField(FieldOfWord(trn::word::kCapacityBatt));
    ShowSettingsField(off);
    ShowSettingsField(recom);
    ShowStageFields(SelectedSlot());
}

}  // namespace kelvora
