// Fuzzing of every device's read decoding behind the dispatcher.
//
// The program's records are built from the device rows as at start-up (every
// row's bundle on its register map with its real block table: data record,
// slot handler, the boot-loader step handling of the devices that have one),
// without the port thread. The poll cycle then
// chooses the requests as it does on the line; each request is built into
// its frame, the input answers it (raw bytes, a reply shaped like the
// request with fuzzed data, an exception or silence), the frame layer checks
// the reply into the map and the dispatcher hands the transaction to the
// device's slot handler, which decodes it into the data record.
//
// With byte 0's bit 7 the panels' views are attached: views that show
// nothing, so that the slot handlers take their panels' paths as in the
// program (the cell monitor's measurement page and journal lines, the
// register tables), and a read of the cell monitor's journal is started as
// its panel's "Прочитать" starts it. After every transaction the decoded
// journals are read back record by record, as their readers do.
//
// Input layout:
//   byte 0          bits 0-6: the enabled slots (bit i: slot i of the
//                   device rows, at most seven; none set: all of them);
//                   bit 7: the panels' views are attached
//   then per transaction an op byte:
//     bits 0-1      reply kind (fuzzinput.h)
//     bit 2         the reply's address is another device's
//     bit 3         a shaped reply takes one byte for all its data bytes,
//                   so that a short input reaches deep into the polling
//     bits 5-7 = 7  first a boot-loader step of a device with a boot
//                   loader: one more byte, bits 0-1 the device among the
//                   rows with a boot loader (in row order, modulo their
//                   count), bits 4-7 the step
//     bits 5-7 = 6  first what a panel asks of a device: one more byte,
//                   bits 0-2 the slot (modulo the rows), bits 3-4 the
//                   request as the device's bundle takes it (0 read the
//                   block once, as a journal is read; 1 send the whole
//                   block, as Send does; 2 send some of its registers, as
//                   an edit does; 3 a command), bit 5 a whole-block send
//                   encodes from the settings-file image, bits 6-7 and a
//                   second byte the
//                   block; a write then takes a count byte (bits 0-3) and
//                   that many pairs of a register byte and a value word
//                   into the values to write, so the acknowledged values
//                   and the RS-485 settings taken over come from the input
//   followed by the reply's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <QByteArray>
#include <QDir>

#include "devicerows/devicerows.h"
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

// The panels' views that show nothing (every method has an empty default).
struct TQuietViews {
    TChrgNetView charger;
    TChrgNetSummaryView chargerSummary;
    TDcacBoxView inverter;
    TDcacBoxSummaryView inverterSummary;
    TKmuView cellMonitor;
    TKmuV4View cellMonitorV4;
    TUpsView ups;
};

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

// The records of TApplicationRecords that the dispatch reaches, built from
// the device rows as it builds them (the port thread, which the input stands
// in for, is left out: building it for every input would cost more than the
// decoding).
struct TRecords {
    std::span<const TDeviceRow> rows = DeviceRows();
    TDeviceTable table;
    TRequestRing ring;
    TPollCycle poll;
    TDispatcher dispatcher;
    TDispatchServices services;
    TNoProgress progress;
    std::vector<std::unique_ptr<TDeviceBundle>> devices;

    explicit TRecords(uint8_t enabled) {
        DeviceTableCreate(table, uint16_t(rows.size()));
        RequestQueueReset(ring);
        services.progress = &progress;
        // New line settings are taken over only when they are valid.
        services.adoptRs485 = [](const TRs485Adoption& a) {
            Check(a.address >= 1 && a.address <= 247 && a.parity <= 2 && a.stopBits <= 2);
        };
        services.armWaitReply = [this](uint16_t slot) { Check(slot < rows.size()); };
        poll.table = &table;
        poll.ring = &ring;
        poll.onStart = [this] {
            for (auto& device : devices) device->PollStarted();
        };
        DispatcherCreate(dispatcher, table);
        for (const TDeviceRow& row : rows) {
            const uint16_t slot = row.profile.slot;
            devices.push_back(row.makeBundle(table.maps[slot], services));
            dispatcher.handlers[slot] = &devices.back()->Handler();
        }
        // The default addresses of the program settings.
        for (auto& device : devices) {
            const uint16_t slot = device->profile.slot;
            device->Create(table.maps[slot], uint8_t(device->profile.defaultAddress));
            device->SetEnabled(table.maps[slot].get(), (enabled >> slot & 1) != 0);
            device->BindData();
        }
    }
    ~TRecords() {
        for (auto& device : devices) device->Destroy(table.maps[device->profile.slot]);
    }
};

void AttachViews(TRecords& r, TQuietViews& v) {
    for (auto& device : r.devices) {
        if (auto* b = dynamic_cast<TFerrantBundle*>(device.get())) b->SetViews({&v.charger, &v.chargerSummary});
        if (auto* b = dynamic_cast<TVk5170Bundle*>(device.get())) b->SetViews({&v.inverter, &v.inverterSummary});
        if (auto* b = dynamic_cast<TBmsBundle*>(device.get())) b->SetViews({&v.cellMonitor});
        if (auto* b = dynamic_cast<TBmsv4Bundle*>(device.get())) b->SetViews({&v.cellMonitorV4});
        if (auto* b = dynamic_cast<TTrnBundle*>(device.get())) b->SetViews({&v.ups});
    }
}

// After a transaction of a cell monitor's journal block, its journal as its
// readers take it from the data record: every record, none past the end.
void ReadJournals(TRecords& r, const TDeviceRegisterMap& map) {
    for (auto& device : r.devices) {
        if (r.table.maps[device->profile.slot].get() != &map) continue;
        if (auto* b = dynamic_cast<TBmsBundle*>(device.get()); b && map.currentBlock == kBmsJournal) {
            TBmsJournalRecord record;
            for (uint32_t n = 0; n < kBmsJournalRecords; ++n) Check(BmsJournalRecordAt(b->data, n, record));
            Check(!BmsJournalRecordAt(b->data, kBmsJournalRecords, record));
            Check(b->panel.journalNextRecord <= kBmsJournalRecords);
        }
        if (auto* b = dynamic_cast<TBmsv4Bundle*>(device.get()); b && map.currentBlock == kBmsv4Journal) {
            TBmsv4JournalRecord record;
            const uint16_t count = Bmsv4JournalRecordCount(b->data);
            Check(count <= kBmsv4JournalRecords);
            for (uint32_t k = 0; k < count; ++k) Check(Bmsv4JournalRecordAt(b->data, k, record));
            Check(!Bmsv4JournalRecordAt(b->data, kBmsv4JournalRecords, record));
        }
    }
}

void RequestBootStep(TRecords& r, uint8_t choice) {
    std::vector<uint16_t> withLoader;
    for (const TDeviceRow& row : r.rows)
        if (row.profile.bootLoader) withLoader.push_back(row.profile.slot);
    if (withLoader.empty()) return;
    TDeviceRegisterMap* map = r.table.maps[withLoader[(choice & 3) % withLoader.size()]].get();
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

// What a panel asks of a device through its bundle (see the input layout);
// the bundle takes the lock for its steps, as it does for the panels.
void RequestFromPanel(TRecords& r, TInput& in) {
    const uint8_t choice = in.Byte();
    const uint16_t slot = uint16_t((choice & 7) % r.rows.size());
    const uint8_t request = choice >> 3 & 3;
    TDeviceBundle& device = *r.devices[slot];
    uint16_t block = 0, registers = 0;
    uint8_t kind = 0;
    {
        std::lock_guard lock(RegisterMapLock());
        TDeviceRegisterMap* map = r.table.maps[slot].get();
        if (!map || map->blocks.empty()) return;
        block = uint16_t(((choice >> 6) << 8 | in.Byte()) % map->blocks.size());
        kind = map->blocks[block].kind;
        registers = map->blocks[block].count;
    }
    // The values to write come from the input after the bundle encoded them.
    const auto values = [&] {
        std::lock_guard lock(RegisterMapLock());
        TRegisterBlock& b = r.table.maps[slot]->blocks[block];
        for (unsigned k = in.Byte() & 15; k > 0; --k) {
            const uint8_t i = in.Byte();
            const uint16_t v = in.U16();
            if (i < b.valuesToWrite.size()) b.valuesToWrite[i] = v;
        }
    };
    switch (request) {
    case 0: {
        const bool reading = device.ReadOnce(block);
        // The cell monitor's journal read as its panel starts it: the list
        // from its first record on, lines only while the read runs.
        if (auto* b = dynamic_cast<TBmsBundle*>(&device); b && block == kBmsJournal) {
            b->panel.journalLineCount = 0;
            b->panel.journalNextRecord = 0;
            b->panel.journalReading = reading;
        }
        break;
    }
    case 1:
        if (!(kind & kBlockWrite)) return;
        device.QueueWrite(block, (choice >> 5 & 1) != 0);
        values();
        break;
    case 2: {
        if (!(kind & kBlockWrite)) return;
        const uint8_t first = in.Byte(), count = in.Byte() & 7;
        device.QueueRequested(block, [&](std::vector<uint8_t>& requested) {
            for (unsigned i = first; i < unsigned(first) + count && i < registers; ++i)
                if (i / 8 < requested.size()) requested[i / 8] = uint8_t(requested[i / 8] | 1u << (i % 8));
        });
        values();
        break;
    }
    default: {
        const uint16_t code = in.Byte();
        const uint32_t parameter = in.U32();
        device.QueueCommand(code, parameter);
        break;
    }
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
    static_assert(kSlotCount <= 7, "the first byte has a bit per slot and the views' bit");
    const uint8_t all = uint8_t((1u << DeviceRows().size()) - 1);
    const uint8_t first = in.Byte();
    uint8_t enabled = first & all;
    if (enabled == 0) enabled = all;
    TRecords r(enabled);
    // The step handling as the firmware loader attaches it, without a window.
    for (auto& device : r.devices) device->AttachBootLoader(nullptr);
    TQuietViews views;
    if (first & 0x80) AttachViews(r, views);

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
                devsim::Frame reply = ReplyFromInput(in, TReplyKind(op & 3), request, uint8_t(op >> 2 & 3));
                if (reply.empty()) return std::nullopt;
                return reply;
            },
            [&](TDeviceRegisterMap&) { AfterTransmit(r.dispatcher); });
        if (!ex.map) continue;
        Check(ex.request.size() <= kFrameCapacity);
        DispatchReply(r.dispatcher, ex.accepted);
        ReadJournals(r, *ex.map);
        devsim::NoWireAdvance(r.poll, ex);
    }
    DispatchPortClosed(r.dispatcher);
    // The views go before the records that point at them.
    for (auto& device : r.devices) device->DetachViews();
    return 0;
}
