// Value fields that show numbers right-aligned: each is sized for the widest
// text its format can give, so that no digit is ever cut off at the left or
// the right.
#pragma once

#include <cstdint>
#include <memory>

#include <QHash>
#include <QObject>
#include <QRegion>
#include <QString>
#include <QStringList>

#include "link/registermap.h"

class QLineEdit;
class QProgressBar;
class QWidget;

namespace kelvora {

// The width a line edit needs to show text whole (frame, inner margins and
// text margins included).
int ValueFieldWidth(const QLineEdit* edit, const QString& text);

// Makes the field at least as wide as its widest value needs and keeps that
// value as its "widestValue" property. Call it again after a font change.
void FitValueField(QLineEdit* edit, const QString& widest);
// The same for a field that shows one of several texts: the widest of them
// in the field's font.
void FitValueField(QLineEdit* edit, const QStringList& texts);

// Shows text in a value field. A field that already shows it is left
// alone: setting the same text again lays it out and repaints the field,
// and what lies under its rounded frame, on every reply of the device.
void ShowValueText(QLineEdit* edit, const QString& text);
// What a new text of the field can change: the inside of its one-pixel
// frame, where the line edit draws and clips its text, without the
// inside's corner pixels when the text's line stays clear of them.
QRegion TextArea(const QLineEdit* edit);
// The same for the hint of a field or a light.
void ShowHint(QWidget* widget, const QString& hint);

// Sets a gauge's value. A progress bar whose bar moved far enough repaints
// itself at once, and its window's every pending change with it, once per
// gauge of a reply: that repaint is left to the window's next update, which
// paints the same pixels once for all the reply's changes.
void ShowGaugeValue(QProgressBar* gauge, int value);

// The colours a field was last given, kept beside it. Reading a widget's
// palette back looks at its window's activation each time (a value field
// is coloured on every reply of its device); a field whose colours were
// set through the memo and not changed since is passed over. A field
// leaves the memo when it is destroyed.
class TFieldColorMemo {
public:
    // True when the field was last given these colours (a key of the
    // caller's choosing below bit 62, never 0) in every colour group, or in
    // the active and the inactive one while the field is enabled (the
    // disabled group's colours are then not shown).
    bool Holds(const QWidget* field, uint64_t colors) const;
    void Remember(QWidget* field, uint64_t colors, bool everyGroup);

private:
    QHash<const QWidget*, uint64_t> colors_;
    // The context of the fields' destroyed connections: they end with the
    // memo, which may go before its fields do.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

// The widest text a register's value can give in its format (sign, digits
// of its width, decimals).
QString WidestRegisterText(const TRegisterDescriptor& row);

}  // namespace kelvora
