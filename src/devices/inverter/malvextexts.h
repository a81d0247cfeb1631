// Fixed texts of the reserve power unit (Malvex): the captions of its
// registers, the title of its settings file, and its settings keys,
// descriptions and state texts in one list. The unit is a relative of the
// inverter ВК-5170 and shares most of its texts, so its tables are built from
// the inverter's: the same names for the same registers, the registers the
// unit lacks left out, its own ones added.
//
// The tables are built on first use and released when the program ends;
// they are read-only. No panel reads them yet.
#pragma once

#include <QString>
#include <QStringList>

namespace kelvora {

// Captions, in the inverter's caption form ("0x" + address + " " + name; "0x07 "
// + name for the inner registers, "0x " + name for the hidden ones), in the order:
// identity 0x0000 to 0x000C, measurements 0x0700 to 0x0715, settings
// 0x3600 to 0x3633, their lower limits 0x3700 to 0x3733 and upper limits 0x3800
// to 0x3833, RS-485 0x2000 to 0x2002, inner, hidden.
constexpr int kMalvexInfoCount = 13;
constexpr int kMalvexMeasureCount = 22;
constexpr int kMalvexSettingsCount = 52;
constexpr int kMalvexLinkCount = 3;
constexpr int kMalvexInnerCount = 17;
constexpr int kMalvexHiddenCount = 37;
constexpr int kMalvexCaptionCount = kMalvexInfoCount + kMalvexMeasureCount + 3 * kMalvexSettingsCount +
                                    kMalvexLinkCount + kMalvexInnerCount + kMalvexHiddenCount;
static_assert(kMalvexCaptionCount == 248);

// First row of each group in MalvexRegisterCaptions.
constexpr int kMalvexCaptionMeasure = kMalvexInfoCount;
constexpr int kMalvexCaptionSettings = kMalvexCaptionMeasure + kMalvexMeasureCount;
constexpr int kMalvexCaptionLink = kMalvexCaptionSettings + 3 * kMalvexSettingsCount;
constexpr int kMalvexCaptionInner = kMalvexCaptionLink + kMalvexLinkCount;
constexpr int kMalvexCaptionHidden = kMalvexCaptionInner + kMalvexInnerCount;

const QStringList& MalvexRegisterCaptions();

// The title line of the unit's settings file (the inverter's).
const QString& MalvexSettingsTitle();

// The unit's texts in one list: the settings keys, their descriptions, then
// the charge-state, operating-state, inverter-state, buzzer-mode, switching
// and alarm-state texts (the inverter's).
constexpr int kMalvexTextKeys = 0;
constexpr int kMalvexTextDescriptions = kMalvexTextKeys + kMalvexSettingsCount;
constexpr int kMalvexTextChargeStates = kMalvexTextDescriptions + kMalvexSettingsCount;
constexpr int kMalvexTextOperatingStates = kMalvexTextChargeStates + 7;
constexpr int kMalvexTextInverterStates = kMalvexTextOperatingStates + 4;
constexpr int kMalvexTextBuzzerModes = kMalvexTextInverterStates + 5;
constexpr int kMalvexTextSwitching = kMalvexTextBuzzerModes + 3;
constexpr int kMalvexTextAlarmStates = kMalvexTextSwitching + 5;
constexpr int kMalvexTextCount = kMalvexTextAlarmStates + 11;
static_assert(kMalvexTextCount == 139);

const QStringList& MalvexTexts();

// The inverter's settings word behind the unit's settings word k (0..51);
// -1 outside.
int MalvexSettingsInverterWord(int k);

}  // namespace kelvora
