// Register codec: conversions between the words that travel on the line and
// the typed register images of the device data records, and display texts.
#include "link/registercodec.h"

#include <algorithm>
#include <cstring>

#include <QLocale>

namespace kelvora {

const char* const DecimalFormatPatterns[9] = {
    "0",        "0.0",       "0.00",       "0.000",       "0.0000",
    "0.00000",  "0.000000",  "0.0000000",  "0.00000000",
};

namespace {

constexpr unsigned kMaxDecimals = 8;

constexpr uint32_t kPowersOfTen[kMaxDecimals + 1] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
};

unsigned ClampDecimals(unsigned decimals) { return std::min(decimals, kMaxDecimals); }

uint16_t SwapBytes(uint16_t w) { return uint16_t((w << 8) | (w >> 8)); }

// How a register's bytes map into the image.
enum class TTransfer { None, Copy16, Swap16, Pair32 };

TTransfer TransferOf(uint16_t code) {
    if (code == kXferCopy || code == kXferCopySigned) return TTransfer::Copy16;
    if (code == kXferSwap || code == kXferSwapSigned) return TTransfer::Swap16;
    if (code >= kXferPairGroupFirst && code <= kXferPairGroupLast) return TTransfer::Pair32;
    return TTransfer::None;   // first half of a pair, 0..2, 20 and above
}

// The four word orders of a 32-bit pair, the same in the groups 8..11,
// 12..15 and 16..19.
enum TPairOrder : unsigned {
    kHighPrevLowThis = 0,           // low = this register, high = previous
    kLowPrevHighThis = 1,           // low = previous, high = this
    kHighPrevLowThisSwapped = 2,    // as 0, both words byte-swapped
    kLowPrevHighThisSwapped = 3,    // as 1, both words byte-swapped
};

unsigned PairOrderOf(uint16_t code) { return unsigned(code - kXferPairGroupFirst) % 4; }

// Words (previous, this) -> 32-bit value.
uint32_t JoinPair(uint16_t prev, uint16_t cur, unsigned order) {
    if (order >= kHighPrevLowThisSwapped) {
        prev = SwapBytes(prev);
        cur = SwapBytes(cur);
    }
    const bool lowIsThis = (order == kHighPrevLowThis || order == kHighPrevLowThisSwapped);
    const uint16_t low = lowIsThis ? cur : prev;
    const uint16_t high = lowIsThis ? prev : cur;
    return (uint32_t(high) << 16) | low;
}

// 32-bit value -> words (previous, this); the inverse of JoinPair.
void SplitPair(uint32_t value, unsigned order, uint16_t& prev, uint16_t& cur) {
    const uint16_t low = uint16_t(value & 0xFFFFu);
    const uint16_t high = uint16_t(value >> 16);
    const bool lowIsThis = (order == kHighPrevLowThis || order == kHighPrevLowThisSwapped);
    cur = lowIsThis ? low : high;
    prev = lowIsThis ? high : low;
    if (order >= kHighPrevLowThisSwapped) {
        prev = SwapBytes(prev);
        cur = SwapBytes(cur);
    }
}

// A 32-bit image value lies in slots i-1 and i; a 64-bit one in i-2 .. i+1.
bool Has32(size_t count, size_t i) { return i >= 1 && i < count; }
bool Has64(size_t count, size_t i) { return i >= 2 && i + 1 < count; }

uint32_t LoadImage32(const uint16_t* image, size_t i) {
    uint32_t v;
    std::memcpy(&v, image + (i - 1), sizeof v);
    return v;
}

void StoreImage32(uint16_t* image, size_t i, uint32_t v) {
    std::memcpy(image + (i - 1), &v, sizeof v);
}

// The decimal separator of the user's locale. The locale's own call builds
// a new string each time; the separator is kept per thread and looked up
// again only when the default locale has been changed since.
const QString& DecimalPoint() {
    thread_local QLocale locale;
    thread_local QString point = locale.decimalPoint();
    const QLocale now;
    if (!(now == locale)) {
        locale = now;
        point = locale.decimalPoint();
    }
    return point;
}

// |magnitude| / 10^decimals with exactly that many decimals, computed in
// integers so that no value is rounded. The digits are written into a
// buffer and become the text in one allocation (a value field, a table cell
// and a log line take one such text per value, on every reply).
QString ScaledDigits(bool negative, uint64_t magnitude, unsigned decimals) {
    decimals = ClampDecimals(decimals);
    // At least one digit before the point: leading zeros up to decimals + 1.
    char digits[32];
    int n = 0;
    for (uint64_t m = magnitude; m != 0 || n == 0; m /= 10) digits[n++] = char('0' + m % 10);
    while (n < int(decimals) + 1) digits[n++] = '0';
    char16_t text[48];
    int length = 0;
    if (negative && magnitude != 0) text[length++] = u'-';
    const int whole = n - int(decimals);
    for (int k = n - 1; k >= n - whole; --k) text[length++] = char16_t(digits[k]);
    if (decimals == 0) return QString(reinterpret_cast<const QChar*>(text), length);
    const QString& point = DecimalPoint();
    QString result;
    result.reserve(length + point.size() + int(decimals));
    result.append(reinterpret_cast<const QChar*>(text), length);
    result.append(point);
    length = 0;
    for (int k = int(decimals) - 1; k >= 0; --k) text[length++] = char16_t(digits[k]);
    result.append(reinterpret_cast<const QChar*>(text), length);
    return result;
}

}  // namespace

bool DecodeRegister(const uint16_t* words, size_t count, size_t i,
                    const TRegisterDescriptor& row, uint16_t* image) {
    if (words == nullptr || image == nullptr || i >= count) return true;
    switch (TransferOf(row.transferCode)) {
    case TTransfer::Copy16:
        image[i] = words[i];
        break;
    case TTransfer::Swap16:
        image[i] = SwapBytes(words[i]);
        break;
    case TTransfer::Pair32:
        if (Has32(count, i))
            StoreImage32(image, i, JoinPair(words[i - 1], words[i], PairOrderOf(row.transferCode)));
        break;
    case TTransfer::None:
        break;
    }
    return true;
}

void EncodeRegister(uint16_t* words, size_t count, size_t i,
                    const TRegisterDescriptor& row, const uint16_t* image) {
    if (words == nullptr || image == nullptr || i >= count) return;
    switch (TransferOf(row.transferCode)) {
    case TTransfer::Copy16:
        words[i] = image[i];
        break;
    case TTransfer::Swap16:
        words[i] = SwapBytes(image[i]);
        break;
    case TTransfer::Pair32:
        if (Has32(count, i))
            SplitPair(LoadImage32(image, i), PairOrderOf(row.transferCode), words[i - 1], words[i]);
        break;
    case TTransfer::None:
        break;
    }
}

bool GetRegisterValue(const uint16_t* image, size_t count, size_t i,
                      const TRegisterDescriptor& row, uint64_t& value) {
    if (image == nullptr) return false;
    switch (row.valueType) {
    case kTypeU16:
    case kTypeS16:
        if (i >= count) return false;
        value = image[i];
        return true;
    case kTypeU32:
    case kTypeS32:
    case kType32:
        if (!Has32(count, i)) return false;
        value = LoadImage32(image, i);
        return true;
    case kType64: {
        if (!Has64(count, i)) return false;
        uint64_t v;
        std::memcpy(&v, image + (i - 2), sizeof v);
        value = v;
        return true;
    }
    default:
        return false;
    }
}

bool SetRegisterValue(uint64_t value, const TRegisterDescriptor& row,
                      uint16_t* image, size_t count, size_t i) {
    if (image == nullptr) return false;
    switch (row.valueType) {
    case kTypeU16:
    case kTypeS16:
        if (i >= count) return false;
        image[i] = uint16_t(value & 0xFFFFu);
        return true;
    case kTypeU32:
    case kTypeS32:
    case kType32:
        if (!Has32(count, i)) return false;
        StoreImage32(image, i, uint32_t(value & 0xFFFFFFFFu));
        return true;
    case kType64:
        if (!Has64(count, i)) return false;
        std::memcpy(image + (i - 2), &value, sizeof value);
        return true;
    default:
        return false;
    }
}

QString RegisterValueText(const uint16_t* image, size_t count, size_t i,
                          const TRegisterDescriptor& row) {
    if (image == nullptr) return QString();
    switch (row.valueType) {
    case kTypeU16:
        if (i >= count) return QString();
        return UnsignedScaledText(image[i], row.decimals);
    case kTypeS16:
        if (i >= count) return QString();
        return SignedScaledText(int16_t(image[i]), row.decimals);
    case kTypeU32:
        if (!Has32(count, i)) return QString();
        return UnsignedScaledText(LoadImage32(image, i), row.decimals);
    case kTypeS32:
        if (!Has32(count, i)) return QString();
        return SignedScaledText(int32_t(LoadImage32(image, i)), row.decimals);
    default:
        return QString();
    }
}

uint64_t DecimalSeparatorKey() {
    const QString& point = DecimalPoint();
    return (uint64_t(point.isEmpty() ? 0 : point.front().unicode()) ^ (uint64_t(point.size()) << 12)) & 0x3FFF;
}

uint64_t RegisterValueTextKey(const uint16_t* image, size_t count, size_t i,
                              const TRegisterDescriptor& row, uint64_t separatorKey) {
    constexpr uint64_t kNoText = uint64_t(1) << 62;
    if (image == nullptr) return kNoText;
    uint32_t value = 0;
    switch (row.valueType) {
    case kTypeU16:
    case kTypeS16:
        if (i >= count) return kNoText;
        value = image[i];
        break;
    case kTypeU32:
    case kTypeS32:
        if (!Has32(count, i)) return kNoText;
        value = LoadImage32(image, i);
        break;
    default:
        return kNoText;
    }
    return (uint64_t(1) << 63) | ((separatorKey & 0x3FFF) << 48) | (uint64_t(row.valueType & 0xFF) << 40) |
           (uint64_t(ClampDecimals(row.decimals)) << 32) | value;
}

QString UnsignedScaledText(uint32_t value, unsigned decimals) {
    return ScaledDigits(false, value, decimals);
}

QString SignedScaledText(int32_t value, unsigned decimals) {
    const int64_t wide = value;
    return ScaledDigits(wide < 0, uint64_t(wide < 0 ? -wide : wide), decimals);
}

double UnsignedScaledValue(uint32_t value, unsigned decimals) {
    decimals = ClampDecimals(decimals);
    if (decimals == 0) return double(value);
    return double(value) / double(kPowersOfTen[decimals]);
}

double SignedScaledValue(int32_t value, unsigned decimals) {
    decimals = ClampDecimals(decimals);
    if (decimals == 0) return double(value);
    return double(value) / double(kPowersOfTen[decimals]);
}

bool BitmapOr(uint8_t* target, const uint8_t* source, size_t bytes) {
    if (target == nullptr || source == nullptr) return true;
    for (size_t k = 0; k < bytes; ++k) target[k] = uint8_t(target[k] | source[k]);
    return true;
}

bool BitmapClear(uint8_t* bitmap, size_t bytes) {
    if (bitmap != nullptr && bytes != 0) std::memset(bitmap, 0, bytes);
    return true;
}

bool SetBlockWritePending(TRegisterBlock& block) {
    block.flags = uint8_t(block.flags | kBlockWritePending);
    return true;
}

bool SetBlockReadOnce(TRegisterBlock& block) {
    // A read asked for again starts at the block's first request, also when
    // an earlier pass is still under way.
    block.flags = uint8_t(block.flags | kBlockReadOnce);
    block.onceNext = 0;
    return true;
}

bool CopyRegisters(const uint16_t* source, uint16_t* target, size_t count) {
    if (source != nullptr && target != nullptr && count != 0)
        std::memmove(target, source, count * sizeof(uint16_t));
    return true;
}

}  // namespace kelvora
