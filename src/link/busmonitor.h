// The bus monitor's core: which frames it lists (the receive filter on the
// address and function bytes, the transmit switch), how a frame becomes a
// line ("tx " / "rx ", the time, the bytes in hexadecimal), the colour of
// each line, and the bounded store of the lines (the oldest are dropped).
//
// Runs on the main thread, inside the port thread's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include <QString>

#include "link/linkclient.h"

namespace kelvora {

// One filter record. Only the receive record's masks and filters are used;
// the transmit record uses its flags alone.
struct TMonitorFilter {
    uint8_t flags = 0;           // bit 0 lines shown
    uint8_t addressMask = 0;     // bits of byte 0 (address) that are compared
    uint8_t addressFilter = 0;   // required value of those bits
    uint8_t functionMask = 0;    // bits of byte 1 (function) that are compared
    uint8_t functionFilter = 0;  // required value of those bits
};
constexpr uint8_t kMonitorShown = 0x01;

void ClearMonitorFilter(TMonitorFilter& filter);

// The address and function test alone: with both masks 0 every frame passes.
// A byte the frame does not have counts as 0.
bool MonitorFilterMatches(const TMonitorFilter& filter, const uint8_t* frame, size_t length);
// The receive test: lines shown and the frame matches.
bool MonitorReceivePasses(const TMonitorFilter& filter, const uint8_t* frame, size_t length);

// Colours as 0xRRGGBB.
constexpr uint32_t kColorBlack = 0x000000;
constexpr uint32_t kColorGray = 0x808080;
constexpr uint32_t kColorSilver = 0xC0C0C0;
constexpr uint32_t kColorRed = 0xFF0000;
constexpr uint32_t kColorFuchsia = 0xFF00FF;
constexpr uint32_t kColorLime = 0x00FF00;

// "hh:nn.ss.zzz" in local time: hours, the locale's time separator, minutes,
// ".", seconds, ".", three digits of milliseconds.
QString MonitorTimeText(TWallTime when);
// The prefix ("tx " or "rx "), the time, two spaces, then every byte as two
// upper-case hexadecimal digits followed by one space.
QString MonitorLineText(bool transmit, TWallTime when, const uint8_t* bytes, size_t length);

// The key filter of the four hexadecimal edits: digits and A..F pass, a..f
// become A..F, backspace passes; any other character gives a null QChar
// (the key is dropped).
QChar MonitorHexKey(QChar key);

struct TMonitorLine {
    QString text;
    uint32_t color = kColorBlack;
};

// Where the lines go: the bounded store, or a view that keeps one.
class TMonitorLineSink {
public:
    virtual ~TMonitorLineSink() = default;
    virtual void AppendLine(TMonitorLine line) = 0;
};

constexpr size_t kMonitorLineLimit = 200000;

// The lines, at most `limit`; appending to a full store drops the oldest.
class TMonitorLines : public TMonitorLineSink {
public:
    explicit TMonitorLines(size_t limit = kMonitorLineLimit) : limit_(limit ? limit : 1) {}

    void AppendLine(TMonitorLine line) override;
    // Drops the n oldest lines (all when n exceeds the count).
    void DropOldest(size_t n);
    void Clear();

    size_t Count() const { return lines_.size(); }
    size_t Limit() const { return limit_; }
    bool Full() const { return lines_.size() >= limit_; }
    const TMonitorLine& Line(size_t i) const { return lines_[i]; }
    // Lines dropped since the store was created or cleared.
    uint64_t Dropped() const { return dropped_; }

private:
    size_t limit_;
    std::deque<TMonitorLine> lines_;
    uint64_t dropped_ = 0;
};

// The monitor's state: the two filter records, the two colours that can be
// chosen and where the lines go.
struct TMonitorPort {
    TMonitorFilter receive;
    TMonitorFilter transmit;
    uint32_t transferColor = kColorGray;
    uint32_t receiverColor = kColorBlack;
    TMonitorLineSink* sink = nullptr;
};

// Append one line each (the callers decide whether the frame is listed).
// The colour: the transmit colour for "tx"; for "rx" the receive colour, red
// for an unsolicited frame, fuchsia for a stale one.
void ShowRxFrame(TMonitorPort& monitor, bool unsolicited, bool stale, const uint8_t* bytes, size_t length,
                 TWallTime end);
void ShowTxFrame(TMonitorPort& monitor, const uint8_t* bytes, size_t length, TWallTime emptied);

// A frame the port thread hands over, listed by the monitor's rules: sent
// frames when the transmit record is on; replies and unsolicited frames when
// they pass the receive test; stale frames always.
void MonitorPortFrame(TMonitorPort& monitor, TFrameKind kind, const TFrameEvent& frame);

}  // namespace kelvora
