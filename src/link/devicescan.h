// The device scan: probes every Modbus address of the line for its identity
// block, for each combination of baud rate, parity and stop bits the user
// chose to search, and lists every device that answers.
//
// While a scan runs, the port thread's calls (port opened, reply, time-out)
// go to the scan driver instead of the poll cycle: it queues one probe
// request at a time, moves over the addresses 1..247, then reopens the port
// with the next line setting (innermost the stop bits, then the parity, then
// the baud rate). Everything here runs on the main thread, inside the port
// thread's calls or from the scan dialog.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "link/linkclient.h"
#include "link/registermap.h"

namespace kelvora {

// ---------------------------------------------------------------------------
// Probe register maps: what the scan reads from each address.

constexpr uint16_t kProbeIdentityCount = 13;   // 0x0000..0x000C
constexpr uint16_t kProbeLinkCount = 3;        // 0x2000..0x2002
constexpr uint16_t kProbeBlockCount = 2;

extern const TRegisterBlockDef kProbeBlocks[kProbeBlockCount];
// Identity: 0 device type, 1 device number, 2 firmware version, 3-4 build,
// 5-6 serial number, 7, 8-9, 10, 11-12 (32-bit values low word first).
// Link: address, baud code, format.
extern const TRegisterDescriptor* const ProbeRegisterDescriptors[kProbeBlockCount];

// Probe data flags: bit 0 unavailable; bit 1 the probe's row is listed.
constexpr uint8_t kProbeListed = 0x02;

struct TProbeData {
    std::array<uint16_t, kProbeIdentityCount> identity{};
    std::array<uint16_t, kProbeLinkCount> link{};
    uint8_t flags = 0;
};

bool DevicesProbeCreate(TRegisterMapRef& slot, uint8_t address);
bool DevicesProbeSetAddress(TRegisterMapRef& slot, uint8_t address);
bool DevicesProbeDestroy(TRegisterMapRef& slot);
// The received registers of the current block into the image of that block
// (nothing while the map has no link).
void DevicesProbeDecodeRead(TDeviceRegisterMap& map, TProbeData& data);

// ---------------------------------------------------------------------------
// Scan state, codes and the texts of a result row.

// Mode word: which dimensions are searched; bit 7 asks for a new start.
constexpr uint16_t kScanBaud = 0x01;
constexpr uint16_t kScanParity = 0x02;
constexpr uint16_t kScanStopBits = 0x04;
constexpr uint16_t kScanAddress = 0x08;   // always set
constexpr uint16_t kScanStartRequested = 0x80;

constexpr int kScanLastAddress = 247;
constexpr int kScanLastBaudCode = 4;       // 9600 ... 115200
constexpr int kScanLastParityCode = 2;     // none, odd, even
constexpr int kScanTwoStopBits = 2;        // port stop-bit codes: 0 one, 2 two

struct TScanState {
    uint16_t active = 0;
    uint16_t mode = 0;
    uint16_t baudCode = 0;
    uint16_t parityCode = 0;
    uint16_t stopBitsCode = 0;
    int32_t savedBaudRate = 0;
    int32_t savedDataBits = 0;
    int32_t savedParity = 0;
    int32_t savedStopBits = 0;
};

// The settings gauge: its maximum for a mode, and its position after the
// probe of an address (address + 247 x the index of the line setting).
int ScanProgressMaximum(uint16_t mode);
int ScanProgressPosition(uint16_t mode, int baudCode, int parityCode, int address, int stopBitsCode);

// The nine cells of a result row: baud rate, parity, stop bits, address,
// device type, device number, firmware version, build, serial number.
QStringList ScanResultRowTexts(int baudCode, int parityCode, int stopBitsCode, int address,
                               const uint16_t* identity);

// True when the frame is a complete read reply of count registers (function
// 0x03, its byte count and length agreeing).
bool ScanReplyComplete(const TFrameBuffer& frame, uint16_t count);

// ---------------------------------------------------------------------------
// The scan dialog as the driver sees it.

class TScanDeviceView {
public:
    virtual ~TScanDeviceView() = default;
    virtual void SetPortSettings(const TPortSettings& /*settings*/, uint32_t /*portState*/) {}
    virtual void SetScanMode(uint16_t mode) = 0;
    virtual uint16_t GetScanMode() const = 0;
    virtual void SetBaudCode(uint16_t code) = 0;
    virtual uint16_t GetBaudCode() const = 0;
    virtual uint16_t GetParityCode() const = 0;
    virtual uint16_t GetStopBitsCode() const = 0;
    virtual void ShowScanPortSettings(int /*baudCode*/, int /*parityCode*/, int /*stopBitsCode*/) {}
    virtual void ShowScanProgress(int /*baudCode*/, int /*parityCode*/, int /*address*/, int /*stopBitsCode*/) {}
    virtual void AddScanResultRow(int /*row*/, int /*baudCode*/, const uint16_t* /*identity*/, int /*address*/,
                                  int /*stopBitsCode*/, int /*parityCode*/) {}
    // The scan is over (or stopped): the dialog's buttons, then ScanStop.
    virtual void StopScan() = 0;
};

// ---------------------------------------------------------------------------
// The scan driver.

struct TScanDriver {
    explicit TScanDriver(TLink& link);
    ~TScanDriver();
    TScanDriver(const TScanDriver&) = delete;
    TScanDriver& operator=(const TScanDriver&) = delete;

    TLink& link;
    TScanState state;
    // One probe map per probed slot; the current slot is always the last.
    TDeviceTable scanTable;
    std::vector<TProbeData> probeData;
    TScanDeviceView* view = nullptr;
    // The last address probed of each line setting: 247 (tests probe fewer).
    int lastAddress = kScanLastAddress;
    // Between a new start and its end: calls of the port thread that come
    // after the scan was stopped (the pass in progress completes) are ignored.
    bool running = false;
    // How the driver moves the port: by default the link's port thread.
    std::function<void(const TPortSettings&)> reconfigure;
    std::function<void()> stopPort;
};

// The port thread's calls while the scan is active.
void ScanStart(TScanDriver& scan);
void ScanRecordFound(TScanDriver& scan, const TFrameEvent& frame, bool accepted);
void ScanNextAfterReply(TScanDriver& scan);
void ScanNextAfterTimeout(TScanDriver& scan);
// Ends the scan: further calls are ignored, the port thread is told to stop.
void ScanStop(TScanDriver& scan);

// Around the dialog. Begin: closes the port if it is open (waiting in the
// event loop), saves the line settings, hands the port settings, the mode
// word (address search always on) and the baud code to the view, and routes
// the port thread's calls to the driver. End: waits until the port thread has
// ended, restores the line settings and routes the calls back to the poll cycle.
void ScanBegin(TScanDriver& scan);
void ScanEnd(TScanDriver& scan);
// Frees the probe maps and their data.
void ScanFreeProbes(TScanDriver& scan);

}  // namespace kelvora
