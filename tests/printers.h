// How GoogleTest prints the values of a failed check: Qt's strings as text
// (not as the bytes of their objects), byte arrays as escaped text with
// their length, and the records the tests compare field by field. Every
// test file sees these (the tests' precompiled header), so a value prints
// the same way in every file.
#pragma once

#include <cstdint>
#include <ostream>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/settingsstate.h"
#include "link/deviceprofile.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(list[i], os);
    }
    *os << '}';
}

// Printable ASCII as it is, the rest as \r, \n or \xHH; then the length.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    static const char kHex[] = "0123456789ABCDEF";
    *os << '"';
    for (const char c : bytes) {
        const auto u = uint8_t(c);
        if (c == '\r') *os << "\\r";
        else if (c == '\n') *os << "\\n";
        else if (c == '"' || c == '\\') *os << '\\' << c;
        else if (u >= 0x20 && u < 0x7F) *os << c;
        else *os << "\\x" << kHex[u >> 4] << kHex[u & 15];
    }
    *os << "\" (" << bytes.size() << " bytes)";
}

namespace kelvora {

inline void PrintTo(const TPanelLogging& l, std::ostream* os) {
    *os << "{logMask 0x" << std::hex << uint32_t(l.logMask) << std::dec << ", logLimit " << l.logLimit << '}';
}

inline void PrintTo(const TLogOptions& o, std::ostream* os) {
    *os << "{mask 0x" << std::hex << o.mask << std::dec << ", limit " << o.limit << '}';
}

}  // namespace kelvora
