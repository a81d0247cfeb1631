/*
 * Runs a search for devices over a serial line: one register map at a time is queued as a read
 * request, and the reply or time-out decides what is queued next. ScanBegin saves the port
 * settings and installs the hooks, ScanStart builds the first probe or resumes after a reopen, and
 * ScanEnd undoes both. A reply is recorded first and then moves the scan on by chunk, block,
 * address or line setting; a time-out skips straight to the next address. The scan table and
 * probeData are parallel, one entry per slot, and the running flag gates the hooks.
 */
#include "link/devicescan.h"

#include <algorithm>

#include "link/devicevocabulary.h"
#include "link/pollcycle.h"
#include "link/registercodec.h"

namespace kelvora {

// ---------------------------------------------------------------------------
// Probe maps

const TRegisterBlockDef kProbeBlocks[kProbeBlockCount] = {
    {kBlockRead, kBlockCyclic, 0x0000, kProbeIdentityCount, 8, 0},   // identity
    {kBlockRead, kBlockCyclic, 0x2000, kProbeLinkCount, 8, 0},       // link
};

namespace {

// The identity block every device begins with: device type, device number,
// firmware version, build (pair 3-4), serial number (pair 5-6), status,
// clock (pair 8-9), command, command parameter (pair 11-12); then the link
// block: address, baud code, format.
constexpr auto kProbeIdentityRows =
    TDescriptorRows<kProbeIdentityCount>(0x0000).Pair({3, 5, 8, 11}, rowformat::U32()).rows;
constexpr auto kProbeLinkRows = TDescriptorRows<kProbeLinkCount>(0x2000).rows;

}  // namespace

const TRegisterDescriptor* const ProbeRegisterDescriptors[kProbeBlockCount] = {kProbeIdentityRows.data(),
                                                                               kProbeLinkRows.data()};

bool DevicesProbeCreate(TRegisterMapRef& slot, uint8_t address) {
    return RegisterMapCreate(slot, kKindScanProbe, address, kProbeBlocks, kProbeBlockCount, false);
}

bool DevicesProbeSetAddress(TRegisterMapRef& slot, uint8_t address) { return RegisterMapSetAddress(slot, address); }

bool DevicesProbeDestroy(TRegisterMapRef& slot) { return RegisterMapDestroy(slot); }

void DevicesProbeDecodeRead(TDeviceRegisterMap& map, TProbeData& data) {
    // When this returns false the images keep their earlier contents; the flags byte is handed
    // over so that the caller can test availability afterwards.
    if (!UpdateAvailability(map, TDataAvailability{&data.flags, nullptr})) return;
    if (map.currentBlock == 0)
        DecodeReceivedRegisters(map, ProbeRegisterDescriptors[0], data.identity.data());
    else if (map.currentBlock == 1)
        DecodeReceivedRegisters(map, ProbeRegisterDescriptors[1], data.link.data());
}

// ---------------------------------------------------------------------------
// Gauges and rows

namespace {

// Weights of the parity and baud codes in the index of a line setting, by the
// dimensions searched besides the addresses.
void SettingWeights(uint16_t mode, int& wp, int& wb) {
    // The index counts like a mixed-radix number with stop bits as the lowest digit, parity next
    // and baud highest. A dimension that is not searched gets weight 0, so its fixed code does not
    // shift the gauge. With all three searched, wp is 2 and wb is 6; with baud alone, wb is 1.
    const bool stop = mode & kScanStopBits, parity = mode & kScanParity, baud = mode & kScanBaud;
    const int s = stop ? 2 : 1;
    wp = parity ? s : 0;
    wb = baud ? s * (parity ? 3 : 1) : 0;
}

}  // namespace

// Addresses times the number of line settings: with baud, parity and stop bits all searched this
// is 247 * 5 * 3 * 2 = 7410, and with none of them 247.
int ScanProgressMaximum(uint16_t mode) {
    int settings = 1;
    if (mode & kScanBaud) settings *= kScanLastBaudCode + 1;
    if (mode & kScanParity) settings *= kScanLastParityCode + 1;
    if (mode & kScanStopBits) settings *= 2;
    return kScanLastAddress * settings;
}

int ScanProgressPosition(uint16_t mode, int baudCode, int parityCode, int address, int stopBitsCode) {
    int wp = 0, wb = 0;
    SettingWeights(mode, wp, wb);
    // The port's code for two stop bits is 2, but as a digit of the index it counts as 1. In full
    // mode, baud code 1, parity code 2, two stop bits and address 10 give 10 + 247 * (1 + 4 + 6) =
    // 2727; the last codes at address 247 give 7410, equal to the maximum.
    const int s = ((mode & kScanStopBits) && stopBitsCode == kScanTwoStopBits) ? 1 : 0;
    return address + kScanLastAddress * (s + parityCode * wp + baudCode * wb);
}

QStringList ScanResultRowTexts(int baudCode, int parityCode, int stopBitsCode, int address,
                               const uint16_t* identity) {
    // A null identity is shown as a block of zero registers, so the row still gets its nine cells.
    uint16_t zeros[kProbeIdentityCount] = {};
    const uint16_t* image = identity ? identity : zeros;
    auto u32 = [&](size_t i) {
        uint64_t v = 0;
        GetRegisterValue(image, kProbeIdentityCount, i, kProbeIdentityRows[i], v);
        return QString::number(v);
    };
    return QStringList{
        QString::number(CodeToBaud(baudCode)),
        PortParityText(parityCode),
        PortStopBitsText(stopBitsCode),
        QString::number(address),
        ScanDeviceTypeName(image[0]),
        QString::number(image[1]),
        QString::number(image[2]),
        u32(4),
        u32(6),
    };
}

bool ScanReplyComplete(const TFrameBuffer& frame, uint16_t count) {
    // The length adds address, function and byte count in front of the data and a two-byte CRC
    // behind it: 8 registers make 16 data bytes and a frame of 21. The check for at least 3 bytes
    // comes before the header bytes are read.
    const size_t bytes = 2u * count;
    return count > 0 && frame.length >= 3 && frame.data[1] == 0x03 && frame.data[2] == bytes &&
           frame.length == 5 + bytes;
}

// ---------------------------------------------------------------------------
// The driver

TScanDriver::TScanDriver(TLink& l) : link(l) {
    // Both defaults capture this, which stays valid because the driver cannot be copied. They can
    // be replaced to run the scan without moving a real port.
    reconfigure = [this](const TPortSettings& s) { link.portThread.Reconfigure(s); };
    stopPort = [this] { link.portThread.Stop(); };
}

TScanDriver::~TScanDriver() {
    // The port thread may hold a probe map in flight: it ends before the maps go.
    if (link.client.scanActive) ScanEnd(*this);
}

namespace {

// Null when the current slot is missing from the table or from probeData, as after ScanFreeProbes,
// so callers can index both once this succeeds.
TDeviceRegisterMap* CurrentProbe(TScanDriver& scan) {
    TDeviceTable& t = scan.scanTable;
    if (t.current >= t.maps.size() || t.current >= scan.probeData.size()) return nullptr;
    return t.maps[t.current].get();
}

void Queue(TScanDriver& scan, TDeviceRegisterMap& map) {
    // The ring receives the map's address, not a copy, so the map must stay alive while its
    // request is outstanding.
    RequestQueuePush(scan.link.requestRing, &map);
    map.transactionKind = kTransRead;
    scan.scanTable.flags |= kTablePolling;
}

void QueueFirstRead(TScanDriver& scan, TDeviceRegisterMap& map) {
    if (FirstReadBlock(map) && FirstReadChunk(map)) Queue(scan, map);
}

// A new slot at the end of the table with a probe at the address; it
// becomes the current one.
TDeviceRegisterMap* AddProbe(TScanDriver& scan, uint8_t address) {
    TDeviceTable& t = scan.scanTable;
    const uint16_t n = t.count;
    DeviceTableGrow(t, n, uint16_t(n + 1));
    DevicesProbeCreate(t.maps[n], address);
    // Grows together with the table: slot n of one belongs to slot n of the other.
    scan.probeData.emplace_back();
    t.current = n;
    return t.maps[n].get();
}

// The probe of the next address or of the next line setting: a probe whose
// row is listed stays in its slot and a new one follows it; any other is
// used again.
TDeviceRegisterMap* NextProbe(TScanDriver& scan, TDeviceRegisterMap& done, uint8_t address) {
    if (scan.probeData[scan.scanTable.current].flags & kProbeListed) return AddProbe(scan, address);
    DevicesProbeSetAddress(scan.scanTable.maps[scan.scanTable.current], address);
    // The earlier address's state goes with it.
    done.noReplyCount = 0;
    // Clears the last exchange, including its exception code, and below it the received marks, so
    // that the new address cannot be listed on the strength of the old one's reply.
    done.exchange = TRegisterExchange{};
    for (TRegisterBlock& b : done.blocks) std::fill(b.received.begin(), b.received.end(), uint8_t(0));
    scan.probeData[scan.scanTable.current] = TProbeData{};
    return &done;
}

void Finish(TScanDriver& scan) {
    scan.scanTable.flags &= uint16_t(~kTablePolling);
    // With a view, the stop goes through the dialog, which is expected to call ScanStop itself;
    // without one it is called directly.
    if (scan.view)
        scan.view->StopScan();
    else
        ScanStop(scan);
}

void NextLineSetting(TScanDriver& scan, TDeviceRegisterMap& done) {
    // The probe for address 1 must be in place before the port is reopened, because ScanStart
    // queues whatever probe is current. The caller has already stored the new codes in the state.
    NextProbe(scan, done, 1);
    TScanState& s = scan.state;
    if (scan.view) scan.view->ShowScanPortSettings(s.baudCode, s.parityCode, s.stopBitsCode);
    // This changes the link's own settings, which is why ScanBegin saves them and ScanEnd puts
    // them back.
    TPortSettings& port = scan.link.portSettings;
    port.baudRate = CodeToBaud(s.baudCode);
    port.parity = s.parityCode;
    port.stopBits = s.stopBitsCode;
    scan.scanTable.flags |= kTablePolling;
    // The port-opened call queues the probe's first read.
    scan.reconfigure(port);
}

// The current probe is done: the next address, else the next line setting,
// else the end.
void Advance(TScanDriver& scan) {
    TDeviceRegisterMap* map = CurrentProbe(scan);
    if (!map) return Finish(scan);
    TScanState& s = scan.state;
    // Reported before the probe is reused, while the map still holds the address just finished.
    if (scan.view) scan.view->ShowScanProgress(s.baudCode, s.parityCode, map->address, s.stopBitsCode);

    // The clamp keeps the limit within 1..247, so a limit of 0 still probes address 1.
    const int last = std::clamp(scan.lastAddress, 1, kScanLastAddress);
    if (map->address < last) {
        TDeviceRegisterMap* next = NextProbe(scan, *map, uint8_t(map->address + 1));
        QueueFirstRead(scan, *next);
        return;
    }
    // The three dimensions turn over like an odometer: one that can still step does so and reopens
    // the port, while an exhausted one returns to 0 and passes the carry on. With all searched,
    // baud 0, parity 2 and two stop bits are followed by baud 1, parity 0 and one stop bit. Stop
    // bits go straight to code 2, since code 1 is not searched.
    if (s.mode & kScanStopBits) {
        if (s.stopBitsCode < kScanTwoStopBits) {
            s.stopBitsCode = kScanTwoStopBits;
            return NextLineSetting(scan, *map);
        }
        s.stopBitsCode = 0;
    }
    if (s.mode & kScanParity) {
        if (s.parityCode < kScanLastParityCode) {
            ++s.parityCode;
            return NextLineSetting(scan, *map);
        }
        s.parityCode = 0;
    }
    if (s.mode & kScanBaud) {
        if (s.baudCode < kScanLastBaudCode) {
            ++s.baudCode;
            return NextLineSetting(scan, *map);
        }
        s.baudCode = 0;
    }
    Finish(scan);
}

}  // namespace

void ScanFreeProbes(TScanDriver& scan) {
    for (TRegisterMapRef& m : scan.scanTable.maps) DevicesProbeDestroy(m);
    DeviceTableFree(scan.scanTable);
    scan.scanTable.flags = 0;
    scan.probeData.clear();
}

// Called each time the port opens, for two cases. If the view's mode carries the start request,
// the scan is set up afresh; otherwise the port was reopened for the next line setting and only
// the current probe's first read is queued.
void ScanStart(TScanDriver& scan) {
    TScanState& s = scan.state;
    if (scan.view) {
        s.mode = scan.view->GetScanMode();
        if (s.mode & kScanStartRequested) {
            s.mode = uint16_t((s.mode & ~kScanStartRequested) | kScanAddress);
            // The request is cleared in the view as well, or the next reopening of the port would
            // start the scan from the beginning again.
            scan.view->SetScanMode(uint16_t(scan.view->GetScanMode() & ~kScanStartRequested));
            // The codes come from the dialog's lists: bounded all the same.
            s.baudCode = std::min<uint16_t>(scan.view->GetBaudCode(), kScanLastBaudCode);
            s.parityCode = std::min<uint16_t>(scan.view->GetParityCode(), kScanLastParityCode);
            s.stopBitsCode = std::min<uint16_t>(scan.view->GetStopBitsCode(), kScanTwoStopBits);
            scan.view->ShowScanPortSettings(s.baudCode, s.parityCode, s.stopBitsCode);
            // Drops the probes of an earlier scan, which had been kept after its stop, before slot
            // 0 is created for address 1.
            ScanFreeProbes(scan);
            DeviceTableCreate(scan.scanTable, 1);
            DevicesProbeCreate(scan.scanTable.maps[0], 1);
            scan.probeData.assign(1, TProbeData{});
            scan.running = true;
        }
    }
    if (!scan.running) return;
    if (TDeviceRegisterMap* map = CurrentProbe(scan)) QueueFirstRead(scan, *map);
}

void ScanRecordFound(TScanDriver& scan, const TFrameEvent& frame, bool accepted) {
    if (!scan.running) return;
    TDeviceRegisterMap* map = CurrentProbe(scan);
    if (!map || map->transactionKind != kTransRead) return;
    // Only a complete reply without an exception lists the device; what a
    // rejected, short or exception reply may have stored is not taken.
    const bool listed = accepted && map->exchange.exceptionCode == 0 && frame.frame &&
                        ScanReplyComplete(*frame.frame, map->exchange.registerCount);
    if (!listed) {
        // Wiping the received marks of the current block keeps a later decode from taking these
        // registers. The scan itself goes on, since ScanNextAfterReply runs whatever the outcome
        // here.
        if (map->currentBlock < map->blocks.size()) {
            std::vector<uint8_t>& received = map->blocks[map->currentBlock].received;
            std::fill(received.begin(), received.end(), uint8_t(0));
        }
        return;
    }
    TProbeData& data = scan.probeData[scan.scanTable.current];
    DevicesProbeDecodeRead(*map, data);
    if (data.flags & kDataUnavailable) return;
    // From now on the slot is kept and NextProbe opens a new one. Further good replies from the
    // same address pass here again and report the same row number, the slot plus one, with the
    // image filled further.
    data.flags |= kProbeListed;
    const TScanState& s = scan.state;
    if (scan.view)
        scan.view->AddScanResultRow(scan.scanTable.current + 1, s.baudCode, data.identity.data(), map->address,
                                    s.stopBitsCode, s.parityCode);
}

void ScanNextAfterReply(TScanDriver& scan) {
    if (!scan.running) return;
    TDeviceRegisterMap* map = CurrentProbe(scan);
    if (!map) return Finish(scan);
    // The rest of the current block comes first, then the next block from its first chunk, and
    // only then the next address.
    if (NextReadChunk(*map)) return Queue(scan, *map);
    if (NextReadBlock(*map)) {
        FirstReadChunk(*map);
        return Queue(scan, *map);
    }
    Advance(scan);
}

void ScanNextAfterTimeout(TScanDriver& scan) {
    if (!scan.running) return;
    Advance(scan);
}

// Asks the port to stop without waiting for it. The probes and their data stay until
// ScanFreeProbes, and the saved line settings are restored only by ScanEnd.
void ScanStop(TScanDriver& scan) {
    scan.running = false;
    scan.scanTable.flags &= uint16_t(~kTablePolling);
    if (scan.stopPort) scan.stopPort();
}

void ScanBegin(TScanDriver& scan) {
    TLink& link = scan.link;
    if (link.portThread.Alive()) link.portThread.StopAndWait();
    TScanState& s = scan.state;
    const TPortSettings& port = link.portSettings;
    s.savedBaudRate = port.baudRate;
    s.savedDataBits = port.dataBits;
    s.savedParity = port.parity;
    s.savedStopBits = port.stopBits;
    s.mode = uint16_t((s.mode & ~kScanStartRequested) | kScanAddress);
    // A rate the scan does not use, such as 230400, becomes code 0, which stands for 9600.
    s.baudCode = uint16_t(BaudToCode(port.baudRate));
    if (scan.view) {
        scan.view->SetPortSettings(port, link.portThread.PortFlags());
        scan.view->SetScanMode(s.mode);
        scan.view->SetBaudCode(s.baudCode);
    }
    scan.running = false;
    s.active = 1;
    // The hooks hold a reference to the driver, so it must outlive them; ScanEnd removes them.
    link.client.scan.start = [&scan] { ScanStart(scan); };
    link.client.scan.reply = [&scan](const TFrameEvent& frame, bool accepted) {
        // Recording must precede the move: the next step may hand this slot to another address and
        // clear its data.
        ScanRecordFound(scan, frame, accepted);
        ScanNextAfterReply(scan);
    };
    link.client.scan.timeout = [&scan] { ScanNextAfterTimeout(scan); };
    link.client.scanActive = true;
}

void ScanEnd(TScanDriver& scan) {
    TLink& link = scan.link;
    // Cleared before the wait, because calls may still arrive through the hooks while the port
    // thread finishes, and they must not queue another probe or reopen the port.
    scan.running = false;
    if (link.portThread.Alive()) link.portThread.StopAndWait();
    TScanState& s = scan.state;
    TPortSettings& port = link.portSettings;
    port.baudRate = s.savedBaudRate;
    port.dataBits = s.savedDataBits;
    port.parity = s.savedParity;
    port.stopBits = s.savedStopBits;
    s.active = 0;
    link.client.scanActive = false;
    link.client.scan = TScanHooks{};
}

}  // namespace kelvora
