// Fuzzing of every device's read decoding behind the dispatcher.
//
// The program's records are built as at start-up (the six register maps with
// their real block tables, data records, slot handlers, the boot-loader step
// handling of the devices that have a boot loader), without the port thread. The poll cycle then
// chooses the requests as it does on the line; each request is built into
// its frame, the input answers it (raw bytes, a reply shaped like the
// request with fuzzed data, an exception or silence), the frame layer checks
// the reply into the map and the dispatcher hands the transaction to the
// device's slot handler, which decodes it into the data record.
//
// Input layout:
//   byte 0          the enabled slots (bits 0..5; none set: all six)
//   then per transaction an op byte:
//     bits 0-1      reply kind (fuzzinput.h)
//     bit 2         the reply's address is another device's
//     bits 5-7 = 7  first a boot-loader step of a device with a boot
//                   loader: one more byte, bits 0-1 the device, bits 4-7
//                   the step
//     bits 5-7 = 6  first what a panel asks of a device: one more byte,
//                   bits 0-2 the slot, bits 3-4 the request (0 read the
//                   block once, as a journal is read; 1 send the whole
//                   block, as Send does; 2 send some of its registers, as
//                   an edit does; 3 a command), bit 5 encode from the
//                   settings-file image, bits 6-7 and a second byte the
//                   block; a write then takes a count byte (bits 0-3) and
//                   that many pairs of a register byte and a value word
//                   into the values to write, so the acknowledged values
//                   and the RS-485 settings taken over come from the input
//   followed by the reply's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDir>

#include "devices/cellmonitor/bms.h"
#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/bmsv4slot.h"
#include "devices/cellmonitor/kmupanelstate.h"
#include "devices/charger/ferrant.h"
#include "devices/charger/ferrantslot.h"
#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170slot.h"
#include "devices/remotepanel/rcontrol.h"
#include "devices/ups/trn.h"
#include "devices/ups/trnslot.h"
#include "devices/ups/upspanelstate.h"
#include "devsim/crc.h"
#include "devsim/nowire.h"
#include "fuzzinput.h"
#include "link/bootloaderprotocol.h"
#include "link/registercodec.h"
#include "link/dispatch.h"
#include "link/pollcycle.h"
#include "link/requestring.h"
#include "link/rtuframe.h"

using namespace kelvora;
using namespace kelvora::fuzz;

namespace {

constexpr int kMaxTransactions = 200;

// A small image for the program steps: four blocks and a half.
void GiveImage(TDeviceRegisterMap& map) {
    if (!map.bootLoader || !map.bootLoader->image.empty()) return;
    constexpr uint32_t bytes = 4 * kBootBlockWords * 2 + 64;
    if (!BootLoaderSetImage(map, bytes, 0x8000, (bytes + 1) / 2, kBootBlockWords, 0)) return;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t b = uint8_t(i * 7);
        BootLoaderPutImageBytes(*map.bootLoader, i, &b, 1);
    }
}

// The progress window of a settings send, without a window: it keeps the
// state the slot handlers ask of it.
class TNoProgress : public TProgressView {
public:
    bool Running() const override { return running_; }
    void Prepare(int minimum, int maximum, const QString&, int) override { Check(minimum <= maximum); }
    void UpdateView() override {}
    void Start() override { running_ = true; }
    void SetResult(int, bool, const QString&) override {}
    void Finish() override { running_ = false; }

private:
    bool running_ = false;
};

// The records of TApplicationRecords that the dispatch reaches, as it
// builds them (the port thread, which the input stands in for, is left out:
// building it for every input would cost more than the decoding).
struct TRecords {
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    TDispatcher dispatcher;
    TDispatchServices services;
    TNoProgress progress;
    TFerrantData ferrantData;
    TChrgNetPanelState chrgNetPanel;
    TFerrantErrorTracker ferrantErrors;
    TVk5170Data vk5170Data;
    TDcacBoxPanelState dcacBoxPanel;
    TBmsData bmsData;
    TKmuPanelState kmuPanel;
    TBmsv4Data bmsv4Data;
    TKmuV4PanelState kmuV4Panel;
    TRcontrolData rcontrolData;
    TTrnData trnData;
    TUpsPanelState upsPanel;
    TFerrantSlot ferrantSlot;
    TVk5170Slot vk5170Slot;
    TBmsSlot bmsSlot;
    TBmsv4Slot bmsv4Slot;
    TRcontrolSlot rcontrolSlot;
    TTrnSlot trnSlot;

    explicit TRecords(uint8_t enabled)
        : ferrantSlot(Map(kSlotCharger), ferrantData, ferrantErrors, services),
          vk5170Slot(Map(kSlotInverter), vk5170Data, services),
          bmsSlot(Map(kSlotCellMonitor), bmsData, services),
          bmsv4Slot(bmsv4Data),
          rcontrolSlot(Map(kSlotRemotePanel), rcontrolData, services),
          trnSlot(Map(kSlotUps), trnData, services) {
        RequestQueueReset(ring);
        services.progress = &progress;
        // New line settings are taken over only when they are valid.
        services.adoptRs485 = [](const TRs485Adoption& a) {
            Check(a.address >= 1 && a.address <= 247 && a.parity <= 2 && a.stopBits <= 2);
        };
        services.armWaitReply = [](uint16_t slot) { Check(slot <= kSlotUps); };
        poll.table = &table;
        poll.ring = &ring;
        poll.onStart = [this] { FerrantErrorTrackerReset(ferrantErrors); };
        DispatcherCreate(dispatcher, table);
        dispatcher.handlers[kSlotCharger] = &ferrantSlot;
        dispatcher.handlers[kSlotInverter] = &vk5170Slot;
        dispatcher.handlers[kSlotCellMonitor] = &bmsSlot;
        dispatcher.handlers[kSlotCellMonitorV4] = &bmsv4Slot;
        dispatcher.handlers[kSlotRemotePanel] = &rcontrolSlot;
        dispatcher.handlers[kSlotUps] = &trnSlot;
        // The default addresses of the program settings.
        FerrantCreate(Map(kSlotCharger), 64);
        Vk5170Create(Map(kSlotInverter), 3);
        BmsCreate(Map(kSlotCellMonitor), 238);
        Bmsv4Create(Map(kSlotCellMonitorV4), 8);
        RcontrolCreate(Map(kSlotRemotePanel), 16);
        TrnCreate(Map(kSlotUps), 32);
        FerrantSetEnabled(Map(kSlotCharger).get(), enabled & 1);
        Vk5170SetEnabled(Map(kSlotInverter).get(), enabled & 2);
        BmsSetEnabled(Map(kSlotCellMonitor).get(), enabled & 4);
        Bmsv4SetEnabled(Map(kSlotCellMonitorV4).get(), enabled & 8);
        RcontrolSetEnabled(Map(kSlotRemotePanel).get(), enabled & 16);
        TrnSetEnabled(Map(kSlotUps).get(), enabled & 32);
        FerrantBindData(ferrantData, &chrgNetPanel);
        FerrantSetUnavailable(ferrantData);
        Vk5170BindData(vk5170Data, &dcacBoxPanel);
        Vk5170SetUnavailable(vk5170Data);
        BmsBindData(bmsData, &kmuPanel);
        BmsSetUnavailable(bmsData);
        Bmsv4BindData(bmsv4Data, &kmuV4Panel);
        Bmsv4SetUnavailable(bmsv4Data);
        RcontrolBindData(rcontrolData);
        RcontrolSetUnavailable(rcontrolData);
        TrnBindData(trnData, &upsPanel);
        TrnSetUnavailable(trnData);
    }
    ~TRecords() {
        FerrantDestroy(Map(kSlotCharger));
        Vk5170Destroy(Map(kSlotInverter));
        BmsDestroy(Map(kSlotCellMonitor));
        BmsDestroy(Map(kSlotCellMonitorV4));   // both cell monitors go this way
        RcontrolDestroy(Map(kSlotRemotePanel));
        TrnDestroy(Map(kSlotUps));
    }
    TRegisterMapRef& Map(uint16_t slot) {
        // The program's six slots, the UPS's the last: made when the first slot
        // handler takes its map.
        if (table.maps.empty()) DeviceTableCreate(table, kSlotUps + 1);
        return table.maps[slot];
    }
};

void RequestBootStep(TRecords& r, uint8_t choice) {
    static constexpr uint16_t kSlots[] = {kSlotInverter, kSlotCellMonitor, kSlotRemotePanel, kSlotInverter};
    TDeviceRegisterMap* map = r.table.maps[kSlots[choice & 3]].get();
    if (!map || !map->bootLoader) return;
    GiveImage(*map);
    if (choice & 0x08) BootLoaderSetAuto(*map);
    switch ((choice >> 4) % 7) {
    case 0: BootLoaderRequestOpen(*map); break;
    case 1: BootLoaderRequestDescriptor(*map); break;
    case 2: BootLoaderRequestCpuInfo(*map); break;
    case 3: BootLoaderRequestErase(*map); break;
    case 4: BootLoaderRequestProgramStart(*map); break;
    case 5: BootLoaderRequestBlocks(*map); break;
    default: BootLoaderRequestClose(*map); break;
    }
    BootLoaderSetRetries(*map, 2);
    PollWake(r.poll);
}

// What a panel asks of a device's map (see the input layout); the caller
// holds the lock, as the panels take it.
void QueueFromPanel(TRecords& r, TInput& in) {
    const uint8_t choice = in.Byte();
    const uint16_t slot = uint16_t((choice & 7) % (kSlotUps + 1));
    const uint8_t request = choice >> 3 & 3;
    TDeviceRegisterMap* map = r.table.maps[slot].get();
    if (!map || map->blocks.empty()) return;
    const uint16_t block = uint16_t(((choice >> 6) << 8 | in.Byte()) % map->blocks.size());
    TRegisterBlock& b = map->blocks[block];
    const auto encode = [&] {
        map->encodeBlock = block;
        map->encodeSource = choice >> 5 & 1;
        switch (slot) {
        case kSlotCharger: FerrantEncodeWrite(*map, r.ferrantData); break;
        case kSlotInverter: Vk5170EncodeWrite(*map, r.vk5170Data); break;
        case kSlotCellMonitor: BmsEncodeWrite(*map, r.bmsData); break;
        case kSlotUps: TrnEncodeWrite(*map, r.trnData); break;
        default: break;
        }
    };
    const auto values = [&] {
        for (unsigned k = in.Byte() & 15; k > 0; --k) {
            const uint8_t i = in.Byte();
            const uint16_t v = in.U16();
            if (i < b.valuesToWrite.size()) b.valuesToWrite[i] = v;
        }
    };
    switch (request) {
    case 0: SetBlockReadOnce(b); break;
    case 1:
        if (!(b.kind & kBlockWrite)) return;
        encode();
        values();
        MarkBlockForWrite(b);
        break;
    case 2: {
        if (!(b.kind & kBlockWrite)) return;
        const uint8_t first = in.Byte(), count = in.Byte() & 7;
        for (unsigned i = first; i < unsigned(first) + count && i < b.count; ++i)
            if (i / 8 < b.requested.size()) b.requested[i / 8] = uint8_t(b.requested[i / 8] | 1u << (i % 8));
        MarkRequestedForWrite(*map, block);
        encode();
        values();
        break;
    }
    default: {
        const uint16_t code = in.Byte();
        const uint32_t parameter = in.U32();
        switch (slot) {
        case kSlotCharger: FerrantQueueCommand(*map, r.ferrantData, code, parameter); break;
        case kSlotInverter: Vk5170QueueCommand(map, r.vk5170Data, code, parameter); break;
        case kSlotCellMonitor: QueueKmuCommand(*map, r.bmsData, code, parameter); break;
        case kSlotUps: TrnQueueCommand(*map, r.trnData, code, parameter); break;
        default: break;
        }
        break;
    }
    }
}

void RequestFromPanel(TRecords& r, TInput& in) {
    {
        std::lock_guard lock(RegisterMapLock());
        QueueFromPanel(r, in);
    }
    PollWake(r.poll);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing the handlers might write lands beside the fuzzer.
    const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/kelvora-fuzz-devices";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    qputenv("KELVORA_DIR", dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInput in{data, size};
    uint8_t enabled = in.Byte() & 0x3F;
    if (enabled == 0) enabled = 0x3F;
    TRecords r(enabled);
    // The step handling as the firmware loader attaches it, without a window.
    BootLoaderInstallFrameHandlers();
    r.vk5170Slot.bootLoaderStep = [](TDeviceRegisterMap& map, TVk5170Data& d, bool answered) {
        if (BootLoaderStepHandling(map, answered, nullptr, {d.bootDescriptor.data(), d.bootCpuInfo.data()}))
            Vk5170ResumePolling(&map);
    };
    r.bmsSlot.bootLoaderStep = [&r](TDeviceRegisterMap& map, bool answered) {
        return BootLoaderStepHandling(map, answered, nullptr,
                                      {r.bmsData.loaderDescriptorRead.data(), r.bmsData.loaderCpuInfoRead.data()});
    };
    r.rcontrolSlot.SetStepHandling([](TDeviceRegisterMap& map, TRcontrolData& d, bool answered) {
        if (BootLoaderStepHandling(map, answered, nullptr, {d.descriptor.data(), d.cpuInfo.data()}))
            RcontrolResumePolling(&map);
    });

    DispatchPortOpened(r.dispatcher);
    PollStart(r.poll);
    for (int k = 0; k < kMaxTransactions && !in.Empty(); ++k) {
        const uint8_t op = in.Byte();
        if ((op >> 5) == 7) RequestBootStep(r, in.Byte());
        if ((op >> 5) == 6) RequestFromPanel(r, in);
        if (!PollActive(r.poll)) PollStart(r.poll);
        const devsim::NoWireExchange ex = devsim::NoWireRequest(
            r.ring,
            [&](const devsim::Frame& request) -> std::optional<devsim::Frame> {
                devsim::Frame reply = ReplyFromInput(in, TReplyKind(op & 3), request, uint8_t(op >> 2 & 1));
                if (reply.empty()) return std::nullopt;
                return reply;
            },
            [&](TDeviceRegisterMap&) { AfterTransmit(r.dispatcher); });
        if (!ex.map) continue;
        Check(ex.request.size() <= kFrameCapacity);
        DispatchReply(r.dispatcher, ex.accepted);
        devsim::NoWireAdvance(r.poll, ex);
    }
    DispatchPortClosed(r.dispatcher);
    return 0;
}
