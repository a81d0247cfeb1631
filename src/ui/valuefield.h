// Value fields that show numbers right-aligned: each is sized for the widest
// text its format can give, so that no digit is ever cut off at the left or
// the right.
#pragma once

#include <QString>
#include <QStringList>

#include "link/registermap.h"

class QLineEdit;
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
// The same for the hint of a field or a light.
void ShowHint(QWidget* widget, const QString& hint);

// The widest text a register's value can give in its format (sign, digits
// of its width, decimals).
QString WidestRegisterText(const TRegisterDescriptor& row);

}  // namespace kelvora
