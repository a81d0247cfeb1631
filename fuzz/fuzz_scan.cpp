// Fuzzing of the device scan's reply decoding.
//
// The scan driver runs as the scan dialog drives it, over a few addresses and
// line settings; every probe request it queues is built into its frame as
// the port thread does, answered by the input (raw bytes, a reply shaped like
// the request with fuzzed registers, an exception or silence), checked into
// the probe map, and handed to the driver, which decides whether the reply
// lists a device and formats its row.
//
// Input layout:
//   byte 0          bits 0-2: the dimensions searched (baud, parity, stop
//                   bits); bits 3-4: the last address probed (1..4);
//                   bits 5-7: the baud code to start with
//   byte 1          bit 0: the reply gets a correct CRC; bit 1: it is cut
//                   by one byte
//   then per request an op byte: bits 0-1 reply kind, bit 2 another
//   device's address; followed by the reply's bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "devsim/crc.h"
#include "fuzzinput.h"
#include "link/linkclient.h"
#include "link/requestring.h"
#include "link/rtuframe.h"
#include "link/devicescan.h"

using namespace kelvora;
using namespace kelvora::fuzz;

namespace {

constexpr int kMaxRequests = 400;

class TView : public TScanDeviceView {
public:
    TScanDriver* scan = nullptr;
    uint16_t mode = 0;
    uint16_t baud = 0;
    const TFrameBuffer* lastFrame = nullptr;
    uint16_t lastCount = 0;
    int rows = 0;

    void SetScanMode(uint16_t m) override { mode = m; }
    uint16_t GetScanMode() const override { return mode; }
    void SetBaudCode(uint16_t code) override { baud = code; }
    uint16_t GetBaudCode() const override { return baud; }
    uint16_t GetParityCode() const override { return 0; }
    uint16_t GetStopBitsCode() const override { return 0; }
    void AddScanResultRow(int row, int baudCode, const uint16_t* identity, int address, int stopBitsCode,
                          int parityCode) override {
        // A row only for a complete read reply of the registers asked for.
        Check(lastFrame && ScanReplyComplete(*lastFrame, lastCount));
        Check(row >= 1 && address >= 1 && address <= kScanLastAddress);
        Check(ScanResultRowTexts(baudCode, parityCode, stopBitsCode, address, identity).size() == 9);
        ++rows;
    }
    void StopScan() override { ScanStop(*scan); }
};

// The port thread's records; one for the process (the scan only uses its
// request ring and port settings: no device slots).
TLink& Link() {
    static TLink link(0);
    return link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInput in{data, size};
    const uint8_t setup = in.Byte();
    const uint8_t frameFlags = in.Byte();
    TLink& link = Link();
    RequestQueueReset(link.requestRing);

    TScanDriver scan(link);
    TView view;
    view.scan = &scan;
    view.mode = uint16_t((setup & 7) | kScanStartRequested);
    view.baud = uint16_t(setup >> 5);
    scan.view = &view;
    scan.lastAddress = 1 + (setup >> 3 & 3);
    bool reopened = true;   // the first port-opened call starts the scan
    scan.reconfigure = [&](const TPortSettings&) { reopened = true; };
    scan.stopPort = [] {};

    for (int k = 0; k < kMaxRequests && !in.Empty(); ++k) {
        if (reopened) {
            reopened = false;
            ScanStart(scan);
        }
        if (!scan.running || !RequestQueuePeek(link.requestRing)) break;
        RequestQueuePop(link.requestRing);
        TDeviceRegisterMap& map = *link.requestRing.currentDevice;
        TFrameBuffer tx;
        if (!BuildRequest(map, tx)) break;
        const std::vector<uint8_t> request(tx.data, tx.data + tx.length - 2);
        const uint8_t op = in.Byte();
        devsim::Frame reply = ReplyFromInput(in, TReplyKind(op & 3), request, uint8_t(op >> 2 & 1));
        if (reply.empty()) {
            CountNoReply(1, map);
            ScanNextAfterTimeout(scan);
            continue;
        }
        if (frameFlags & 1) devsim::AppendCrc(reply);
        if ((frameFlags & 2) && reply.size() > 1) reply.pop_back();
        TFrameBuffer rx;
        AppendFrameBytes(rx, reply.data(), reply.size());
        CountNoReply(0, map);
        const bool accepted = ParseReply(map, rx);
        view.lastFrame = &rx;
        view.lastCount = map.exchange.registerCount;
        ScanRecordFound(scan, TFrameEvent{&rx, std::chrono::system_clock::now()}, accepted);
        view.lastFrame = nullptr;
        ScanNextAfterReply(scan);
    }
    ScanStop(scan);
    ScanFreeProbes(scan);
    return 0;
}
