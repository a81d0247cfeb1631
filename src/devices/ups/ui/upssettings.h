// The UPS panel's settings editor: the controls of the settings sheets
// ("Основные настройки", "Аварии", "Вход", "Инвертор", "Зарядное
// устройство", "Прочие настройки") over the edit images of TTrnData: the
// settings block (sdsEdit, 152 words from 0x3800) and the RS-485 block
// (sdsRsEdit, 3 words from 0x2000).
//
// Every control writes its word at once and shows it again from the word;
// nothing reaches the device until the settings are sent. Filling a control
// from the image never runs the control's own handler.
//
// - 47 numeric fields, each an edit with an up-down. The range is the
//   device's own (the same word of sdsMinRead and sdsMaxRead) as it stood at
//   the last refill; the capacity and the charge cut-off current take the
//   ranges of the charge-profile rules instead.
// - Eight switch words, one check box per bit.
// - The battery type (radios enabled by the device's type flags, Sdp word 2)
//   and the charge stages: one tab per stage of the type's stage list, with
//   its enable switch, current, voltage and time; locks and derived limits
//   follow the charge-profile rules.
// - The RS-485 fields: address, baud code, parity and stop bits, shown as
//   the names of their codes.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QString>

#include "devices/ups/trn.h"
#include "devices/ups/upschargeprofile.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QRadioButton;
class QTabBar;
class QTabWidget;
class QWidget;

namespace kelvora {

class TNumberEdit;
class TRs485Editor;
class TUpDown;

// Where a numeric field takes its range from.
enum class TUpsFieldLimits : uint8_t {
    Device,     // sdsMinRead / sdsMaxRead of the same word
    Capacity,   // the capacity limits of the charge-profile rules
    CurrentOff, // the cut-off current limits of the charge-profile rules
};

// Group boxes of the numeric fields, in the order of the page refill.
enum TUpsFieldGroup : uint8_t {
    kGroupUps,
    kGroupInputAcVoltage,
    kGroupInputAcFreq,
    kGroupInverterCommon,
    kGroupInverterCurrentMax,
    kGroupInverterOverload,
    kGroupInverterShortload,
    kGroupInverterOverTemp,
    kGroupBatteryUnderVoltage,
    kGroupBatteryOverVoltage,
    kGroupChargeOff,
    kGroupChargeRecom,
    kGroupCharge,   // the capacity
    kUpsFieldGroupCount,
};

struct TUpsSettingField {
    uint16_t word;
    const char* edit;     // object name of the edit
    const char* upDown;   // object name of the up-down
    const char* label;    // object name of the label
    const char* caption;  // the label's text
    int32_t step;         // the up-down's increment, register units
    TUpsFieldGroup group;
    TUpsFieldLimits limits;
};

constexpr int kUpsSettingFieldCount = 47;
extern const TUpsSettingField kUpsSettingFields[kUpsSettingFieldCount];

// The switch words: word, group box, its caption, and the check boxes of
// its bits (bit 0 first).
struct TUpsSwitchBit {
    uint16_t mask;
    const char* name;
    const char* caption;
};
struct TUpsSwitchWord {
    uint16_t word;
    const char* group;
    const char* caption;
    std::vector<TUpsSwitchBit> bits;
};
const std::vector<TUpsSwitchWord>& UpsSwitchWords();

// Signed settings words among the numeric fields.
bool UpsSignedSettingWord(uint16_t word);

// The refusal of an entry whose field has no limits from the device yet.
inline constexpr char kUpsLimitsNotRead[] =
    "Пределы настроек ещё не прочитаны из устройства.\r\nЗначение не изменено: дождитесь связи с устройством.";
inline constexpr char kUpsTypeNotSet[] = "Тип АБ не определён или не установлен";
// Send without settings: what can be done, with the defaults only where they
// can be loaded (the protected mode).
inline constexpr char kUpsNothingToSend[] =
    "Настройки не определены. Прочитайте их из устройства,\r\nоткройте файл или установите настройки по умолчанию.";
inline constexpr char kUpsNothingToSendWithoutDefaults[] =
    "Настройки не определены. Прочитайте их из устройства\r\nили откройте файл.";
// Send after a battery type was picked on a page that a type without a stage
// list left unfilled: the pick fills the charge stages only.
inline constexpr char kUpsPageNotFilled[] =
    "Тип АБ выбран, но остальные настройки страницы не заполнены:\r\nпри её заполнении тип АБ не был определён. ";
inline constexpr char kUpsFillPage[] =
    "Прочитайте\r\nнастройки из устройства, откройте файл или установите настройки по умолчанию.";
inline constexpr char kUpsFillPageWithoutDefaults[] = "Прочитайте\r\nнастройки из устройства или откройте файл.";

class TUpsSettingsEditor : public QObject {
    Q_OBJECT
public:
    // sheets: the ten settings sheets of the panel (0 to 5 are filled here);
    // alarmPages: the alarm sheet's page control.
    TUpsSettingsEditor(TTrnData& data, const std::array<QWidget*, 10>& sheets, QTabWidget* alarmPages,
                       QObject* parent = nullptr);

    // A message box of the panel (caption "Сообщение").
    std::function<void(const QString&)> message;
    // Status panel 4 of the panel's status bar.
    std::function<void(const QString&)> status;
    // Both limit words of a settings word (its minimum and its maximum)
    // arrived from the device in this run (unset: none did).
    std::function<bool(uint16_t word)> limitsArrived;

    // Refills every settings control from the edit images. A battery type
    // without a stage list fills nothing (the message says why): false then.
    bool RefreshSettingsPage();
    // The device's limit blocks arrived: the fields with device limits take
    // them as they are now (an opened file need not be received again).
    void DeviceLimitsArrived();

    // The charge-profile records of the editor.
    const TUpsStageList& StageList() const { return stageList_; }
    const TUpsProfileLimits& ProfileLimits() const { return profileLimits_; }
    // Slot of a stage tab (3 to 7); a tab not below the count counts as
    // tab 0; 0 when the list has no slots.
    uint16_t StageTabToSlot(int tab) const;

    // ---- Numeric fields ----
    TNumberEdit* FieldEdit(int field) const { return edits_[size_t(field)]; }
    TUpDown* FieldUpDown(int field) const { return upDowns_[size_t(field)]; }
    static int FieldOfWord(uint16_t word);

    // Handlers, as the user's actions.
    void ApplyBatteryType(uint16_t type);
    void RefreshStageTab();

private:
    void BuildBasicSheet(QWidget* sheet);
    void BuildAlarmSheet(QTabWidget* pages);
    void BuildInputSheet(QWidget* sheet);
    void BuildInverterSheet(QWidget* sheet);
    void BuildChargerSheet(QWidget* sheet);
    void BuildLinkSheet(QWidget* sheet);
    QGroupBox* FieldGroup(QWidget* parent, const char* name, const char* caption, TUpsFieldGroup group);
    void MakeField(QWidget* parent, QGridLayout* grid, int row, int field);
    QGroupBox* SwitchGroup(QWidget* parent, int switchWord);
    // The battery-type radios into one layout, the stage tabs into another.
    void BuildStageControls(QWidget* parent, QLayout* typesInto, QLayout* stagesInto);

    void Notify(const QString& text) const;
    void Status(const QString& text) const;

    // Numeric fields.
    int32_t WordValue(uint16_t word) const;
    void ShowSettingsField(int field);
    void SetupSettingsUpDown(int field);
    void ShowSettingsGroup(TUpsFieldGroup group);
    void SetupSettingsGroup(TUpsFieldGroup group);
    void FieldEntered(int field, int32_t value);
    void FieldUpDownClick(int field);
    // The field's range holds limits, and device limits are still this
    // run's (they are forgotten when the port opens or the link is lost).
    bool FieldHasLimits(int field) const;
    bool DeviceLimitsOf(uint16_t word) const { return limitsArrived && limitsArrived(word); }

    // Switch words.
    void ShowSettingsSwitches(int switchWord);
    void SwitchClick(int switchWord, uint16_t mask);

    // RS-485 fields.

    // Battery type and stages.
    void ShowBatteryType();
    void EnableBatteryTypes();
    void ShowStageTabs();
    void ClearStageTabs();
    void EnableStageFields();
    void BuildAllLimits();
    void BuildStageLimits();
    void SetupStageUpDowns();
    void ShowStageFields(uint16_t slot);
    void ShowStageEnable(uint16_t slot);
    void ShowStageCurrent(uint16_t slot);
    void ShowStageVoltage(uint16_t slot);
    void ShowStageTime(uint16_t slot);
    void StageValueEntered(int which, int32_t value);
    void StageUpDownClick(int which);
    void ApplyStageValue(int which, uint16_t slot);
    void StageEnableClick();
    void LoadStageDefaults();
    uint16_t SelectedSlot() const { return StageTabToSlot(stageList_.tabIndex); }

    TTrnData& data_;
    TUpsStageList stageList_{};
    TUpsProfileLimits profileLimits_{};

    std::array<TNumberEdit*, kUpsSettingFieldCount> edits_{};
    std::array<TUpDown*, kUpsSettingFieldCount> upDowns_{};
    std::array<QLabel*, kUpsSettingFieldCount> labels_{};
    std::array<bool, kUpsSettingFieldCount> fieldLimitsRead_{};
    // A refill has filled the controls.
    bool filled_ = false;
    std::vector<std::vector<QCheckBox*>> switchBoxes_;

public:
    // Controls of the charge settings and the RS-485 group, by their names.
    QGroupBox* gbSetChargeTypeBatt = nullptr;
    QButtonGroup* battTypeGroup = nullptr;
    std::array<QRadioButton*, 6> battTypeRadios{};   // GEL, AGM, FLOODED, User ACID, User TRAC, User LI
    QTabBar* tcSettingsStage = nullptr;
    QCheckBox* chbSettingsStageEnable = nullptr;
    std::array<QLabel*, 3> stageLabels{};       // current, voltage, time
    std::array<TNumberEdit*, 3> stageEdits{};
    std::array<TUpDown*, 3> stageUpDowns{};
    TRs485Editor* gbSettingsRs485 = nullptr;
};

}  // namespace kelvora
