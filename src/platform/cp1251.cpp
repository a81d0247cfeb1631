/*
 * Converts text between UTF-8 and Windows-1251 through iconv, putting '?' where a character cannot
 * be converted and counting those places. Both directions end in Convert, which works on one of
 * two descriptors kept per thread and clears its state before use. The Qt forms pass through UTF-8
 * on the way in or out. The strict encoder converts the whole text first and searches for the
 * offending character only when the count is not zero.
 */
#include "platform/cp1251.h"

#include <cerrno>

#include <iconv.h>

namespace kelvora {

namespace {

// One conversion descriptor per direction and thread (a descriptor keeps
// state and must not be shared between threads).
class TIconv {
public:
    TIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~TIconv() {
        if (valid()) ::iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open reports failure as -1 cast to iconv_t, not as null. Such a descriptor must not
    // reach iconv or iconv_close, so Convert and the destructor ask here first.
    bool valid() const { return cd_ != iconv_t(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

TIconv& ToCp1251() {
    thread_local TIconv cd("WINDOWS-1251", "UTF-8");
    return cd;
}
TIconv& FromCp1251() {
    thread_local TIconv cd("UTF-8", "WINDOWS-1251");
    return cd;
}

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence at p: its length when it is well formed, else 1
// (so an invalid byte is skipped alone).
size_t Utf8SequenceLength(const char* p, size_t left) {
    // Reads p[0] unchecked, so left must be at least 1. C0 and C1, which could only begin overlong
    // forms, and F5 upwards keep n at 1.
    const auto b = static_cast<unsigned char>(p[0]);
    size_t n = 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3;
    else if (b >= 0xF0 && b <= 0xF4) n = 4;
    // Keeps the loop below inside the input. E2 82 at the very end announces 3 bytes with 2 left,
    // so each byte is skipped alone and gets its own '?'.
    if (n > left) return 1;
    for (size_t i = 1; i < n; ++i) {
        if (!Continuation(static_cast<unsigned char>(p[i]))) return 1;
    }
    return n;
}

std::string Convert(TIconv& cd, std::string_view in, bool fromUtf8, int* unmappable) {
    int bad = 0;
    std::string out;
    if (!cd.valid()) {
        // No converter on this system: ASCII passes, every other character is '?'.
        size_t i = 0;
        while (i < in.size()) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (b < 0x80) {
                out.push_back(char(b));
                ++i;
                continue;
            }
            out.push_back('?');
            ++bad;
            i += fromUtf8 ? Utf8SequenceLength(in.data() + i, in.size() - i) : 1;
        }
        if (unmappable) *unmappable = bad;
        return out;
    }
    ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    // Going to Windows-1251 the text never grows; the other way one byte takes up to 3 (0x88, the
    // euro sign, becomes E2 82 AC).
    out.resize(in.size() * (fromUtf8 ? 1 : 3) + 8);
    size_t used = 0;
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outp = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t r = ::iconv(cd.get(), &inp, &inLeft, &outp, &outLeft);
        // iconv advances its pointers even when it fails, so what was converted before the bad
        // character is kept. The position is held as an offset because a resize may move the
        // buffer.
        used = size_t(outp - out.data());
        if (r != size_t(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ (unmappable or malformed) or EINVAL (cut off at the end):
        // one '?' for the character, then go on after it.
        if (used >= out.size()) out.resize(out.size() * 2 + 16);
        out[used++] = '?';
        ++bad;
        // inp stands at the start of the refused sequence. The skip is at least 1 and at most
        // inLeft, so the loop ends and inLeft cannot wrap below zero.
        const size_t skip = fromUtf8 ? Utf8SequenceLength(inp, inLeft) : 1;
        inp += skip;
        inLeft -= skip;
        ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    if (unmappable) *unmappable = bad;
    return out;
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8, int* unmappable) {
    return Convert(ToCp1251(), utf8, true, unmappable);
}

std::string Cp1251ToUtf8(std::string_view cp1251, int* unmappable) {
    return Convert(FromCp1251(), cp1251, false, unmappable);
}

QByteArray EncodeCp1251(QStringView text, int* unmappable) {
    const QByteArray utf8 = text.toUtf8();
    const std::string out = Utf8ToCp1251(std::string_view(utf8.constData(), size_t(utf8.size())), unmappable);
    return QByteArray(out.data(), qsizetype(out.size()));
}

bool EncodeCp1251Strict(QStringView text, QByteArray& out, QString* error) {
    int bad = 0;
    QByteArray bytes = EncodeCp1251(text, &bad);
    if (bad == 0) {
        out = std::move(bytes);
        return true;
    }
    if (error) {
        // Find the first character the code page lacks, for the message.
        for (qsizetype i = 0; i < text.size();) {
            // A surrogate pair is tried as one character, since half of it would give a wrong
            // code. For "A" followed by U+1F600, i is 1 and n is 2, and the message names U+1F600
            // at position 2.
            const qsizetype n =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
            const QStringView one = text.mid(i, n);
            int oneBad = 0;
            EncodeCp1251(one, &oneBad);
            if (oneBad > 0) {
                const char32_t code = n == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
                *error = QStringLiteral("Символ «%1» (U+%2) в позиции %3 нельзя записать в кодировке Windows-1251")
                             .arg(one.toString(),
                                  QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                             .arg(i + 1);
                break;
            }
            i += n;
        }
    }
    return false;
}

QString DecodeCp1251(QByteArrayView bytes, int* unmappable) {
    const std::string utf8 = Cp1251ToUtf8(std::string_view(bytes.data(), size_t(bytes.size())), unmappable);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

}  // namespace kelvora
