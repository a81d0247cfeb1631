// The recorder of a measuring device: its measurement history (the chart
// data its panel's statistics page shows) and its CSV measurement log, fed
// with every measurement reply that arrived. Both belong to the device, not
// to its panel: the slot handler feeds them whether or not the panel was ever
// opened, and the log ends (its last lines written) when the port closes or
// the program quits.
//
// A device gives its channel table and how its record is read:
//   channels   CSV columns after the time column, in column order: key
//              (with the log's formats: the values "0.000"), the
//              bit of the logging mask that switches the column, and whether
//              the column is repeated per element (per cell: the key followed
//              by the element number, the per-element columns of one element
//              side by side, element after element)
//   charts     series count and default maximum of each chart
//   feeds      the chart and series of each charted value, in the order the
//              points are added
// and overrides Value (a channel's register integer and its decimals),
// ChartValue, Elements (per-element columns) and LogState (the logging
// options and counters of its panel state).
//
// Values are written "0.000" with the regional decimal separator: the
// integer divided by ten to the power of its decimals, exact for up to three
// decimals. The header names every column whatever the mask; a device with
// per-element columns builds it when it is written (the element count of
// that moment), at the top of an empty or rewritten file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "common/charthistory.h"
#include "common/csvlog.h"

namespace kelvora {

struct TRecorderChannel {
    QString key;
    uint32_t bit = 0;
    bool perElement = false;
};

struct TRecorderChartFeed {
    uint16_t chart;
    uint16_t series;
};

// A measured value: the register's integer and the decimals of its descriptor.
struct TRecorderValue {
    int64_t raw = 0;
    unsigned decimals = 0;
    double Scaled() const;
};

// The logging part of a device's panel state as the recorder uses it:
// the active mask and limit it reads, the counters and the running bit it
// keeps up to date. lines null: the device has no panel state (nothing is
// logged).
struct TRecorderLogState {
    uint32_t mask = 0;
    uint32_t limit = 0;
    uint32_t* lines = nullptr;
    uint32_t* newLines = nullptr;
    uint16_t* flags = nullptr;
    uint16_t runningBit = 0;
};

struct TRecorderTable {
    QString identifier;                            // the file name's device identifier
    QString timeKey;                               // the first column ("DateTime")
    std::vector<TRecorderChannel> channels;
    std::span<const TChartHistoryDef> charts;
    std::span<const TRecorderChartFeed> feeds;
};

// "0.000" of value with separator as the decimal separator, appended.
void AppendRecorderValue(QByteArray& out, TRecorderValue value, char separator);

class TDeviceRecorder {
public:
    // capacity: points kept per series.
    TDeviceRecorder(const TRecorderTable& table, size_t capacity = kChartDefaultCapacity);
    virtual ~TDeviceRecorder();
    TDeviceRecorder(const TDeviceRecorder&) = delete;
    TDeviceRecorder& operator=(const TDeviceRecorder&) = delete;

    // The clock of the points and log lines (the system's when unset).
    std::function<QDateTime()> now;

    // One point per series, all with one time.
    void AddChartPoints();
    // One log line by the panel state's active mask and limit (nothing
    // without a panel state or while the mask has none of the channels);
    // the state's counters and running bit follow the log.
    void LogMeasurement();
    // The port closed: the waiting lines go to the log's writer and the run
    // ends once they are in the file (the counters follow then).
    void StopLogging();

    // The header (every column) and a line by the mask.
    QByteArray BuildLogHeader() const;
    QByteArray BuildLogLine(const QDateTime& time, uint32_t mask) const;
    // The mask bits of the device's channels.
    uint32_t ChannelMask() const { return channelMask_; }

    DeviceLogFile& Log() { return log_; }
    TChartHistory& History() { return history_; }

protected:
    // Ends the log while the device's record can still be read: called by
    // the device's destructor.
    void Finish();

    virtual TRecorderLogState LogState() const = 0;
    // Channel c of the table; element: the element of a per-element channel.
    virtual TRecorderValue Value(size_t channel, uint16_t element) const = 0;
    // The value of feed k.
    virtual double ChartValue(size_t feed) const = 0;
    // Elements of the per-element channels now.
    virtual uint16_t Elements() const { return 0; }

private:
    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    void SyncLogState();
    bool HasPerElement() const;

    TRecorderTable table_;
    uint32_t channelMask_ = 0;
    DeviceLogFile log_;
    TChartHistory history_;
};

}  // namespace kelvora
