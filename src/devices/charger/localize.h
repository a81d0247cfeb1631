// The small text table of the charger panel: unit symbols, captions of the
// live values, of the current stage and of the charged capacities, and the
// device state texts.
#pragma once

#include <array>

#include <QString>

namespace kelvora {

constexpr int kLocalizeTextCount = 47;

// Where each group starts in LocalizeTexts().
enum TLocalizeGroup : int {
    kLocalizeUnits = 0,              // 22 unit symbols: "В", "А", "Вт" ...
    kLocalizeValueCaptions = 22,     // 7 captions of the live values
    kLocalizeStageCaptions = 29,     // 7 captions of the current stage (the first one empty)
    kLocalizeCapacityCaptions = 36,  // 3 captions of the charged capacities
    kLocalizeStateTexts = 39,        // 8 device state texts in pairs (set, clear)
};

// Unit symbols used by the panel's labels.
enum TLocalizeUnit : int {
    kLocalizeVolt = 0,
    kLocalizeAmpere = 1,
    kLocalizeAmpereHour = 5,
    kLocalizeCelsius = 7,
};

// The table is built once, on first use, and stays valid until the process ends.
const std::array<QString, kLocalizeTextCount>& LocalizeTexts();

// Start-up and shut-down of the unit, counted: the first start-up builds the
// table, the last shut-down ends the count. Returns the count after the call.
int LocalizeStartup();
int LocalizeShutdown();

// A caption alone, or the caption, ", " and the unit symbol (the labels of
// the live page).
QString LocalizeLabel(int caption, int unit = -1);

}  // namespace kelvora
