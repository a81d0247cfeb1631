// Overwriting the memory of secrets (typed codes and passwords, bytes made
// of them) before it is freed, so that no copy stays behind in the process.
#pragma once

#include <QByteArray>
#include <QString>

namespace kelvora {

// Overwrites the whole buffer of text (also the room it holds beyond its
// end) when no other string shares it, and empties text. A buffer that
// another string shares is only let go of: its last holder wipes it.
void WipeText(QString& text);
// The same for bytes.
void WipeBytes(QByteArray& bytes);

}  // namespace kelvora
