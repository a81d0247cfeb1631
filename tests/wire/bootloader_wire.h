// The firmware loader on the simulated line: the real port thread and poll
// cycle, the remote panel (address 16) and the inverter (address 3) with
// simulated boot loaders, their slot handlers with the step handling, and
// the loader's control with a recording view.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/inverter/vk5170slot.h"
#include "devices/remotepanel/rcontrolprofile.h"
#include "devsim/bootloader.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/bootloader_testutil.h"
#include "link/linkclient.h"
#include "shell/loadercontrol.h"
#include "devices/inverter/vk5170bundle.h"
#include "devices/remotepanel/rcontrolbundle.h"
#include "devices/remotepanel/rcontrol.h"
#include "simlinetest.h"

namespace kelvora::test {

using namespace std::chrono_literals;

// Puts a remote panel and an inverter, both with simulated boot loaders, on one simulated line and
// connects them to the real port thread, slot handlers and loader control. SetUp builds and links
// everything but leaves the port closed, so Open has to come before anything that needs traffic.
// LoadImage hands an image to the control, and WaitIdle waits until no transfer is active. The
// frames the line recorded are read back with RequestsTo and, turned to text by HexFrames, can be
// compared with the sequence ExpectedLoadFrames assembles by hand.
constexpr uint8_t kPanelAddress = 16;
constexpr uint8_t kInverterAddress = 3;
constexpr int kInverterItem = 1;
constexpr int kPanelItem = 3;

class BootLoaderLine : public test::SimLineTest {
public:
    void SetUp() override {
        // A failed ASSERT here makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(folder.isValid());
        ::setenv("KELVORA_DIR", folder.path().toLocal8Bit().constData(), 1);
        // The directory variable is set before the base class runs, so whatever that call creates
        // already finds the temporary folder.
        SimLineTest::SetUp();
        // The port times are in microseconds: a rest of 1 ms between exchanges, and a wait of 100
        // ms for devices that turn round in 300 us.
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;

        panel = devsim::MakeRemotePanelDevice(kPanelAddress);
        panelLoader = devsim::BootLoaderOf(*panel);
        ASSERT_TRUE(panelLoader);
        panel->SetTurnaround(300us);
        line->AddDevice(panel);
        inverter = devsim::MakeInverterDevice(kInverterAddress);
        inverterLoader = devsim::AttachBootLoader(*inverter);
        inverter->SetTurnaround(300us);
        line->AddDevice(inverter);

        // References into the device table, not copies: UnitCreate fills the table's own entries,
        // and the slot handlers below are built on the same two maps.
        TRegisterMapRef& panelMap = link->deviceTable.maps[kSlotRemotePanel];
        TRegisterMapRef& inverterMap = link->deviceTable.maps[kSlotInverter];
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kRcontrolProfile, panelMap, kPanelAddress));
            RcontrolSetEnabled(panelMap.get(), true);
            ASSERT_TRUE(UnitCreate(kVk5170Profile, inverterMap, kInverterAddress));
            Vk5170SetEnabled(inverterMap.get(), true);
        }
        RcontrolBindData(panelData);
        RcontrolSetUnavailable(panelData);
        Vk5170BindData(inverterData, &inverterPanel);
        Vk5170SetUnavailable(inverterData);
        panelSlot = std::make_unique<TRcontrolSlot>(panelMap, panelData, services);
        inverterSlot = std::make_unique<TVk5170Slot>(inverterMap, inverterData, services);
        // The dispatcher gets plain pointers while the fixture keeps ownership, so the port has to
        // be stopped before the slots are destroyed.
        link->dispatcher.handlers[kSlotRemotePanel] = panelSlot.get();
        link->dispatcher.handlers[kSlotInverter] = inverterSlot.get();

        control = std::make_unique<TBootLoaderControl>(*link, &view);
        control->message = [this](const QString& text, const QString&) { messages.push_back(text); };
        bus.enabled[kSlotInverter] = 1;
        bus.enabled[kSlotRemotePanel] = 1;
        control->busSettings = &bus;
        // The index is the item number (1 and 3), not the slot number used for bus.enabled above.
        // An entry gives the control the record's flags and the functions that suspend and resume
        // that device's polling.
        control->devices[kInverterItem] = {&inverterData.flags, Vk5170SuspendPolling, Vk5170ResumePolling};
        control->devices[kPanelItem] = {&panelData.flags, RcontrolSuspendPolling, RcontrolResumePolling};
        BootLoaderAttachSlot(*panelSlot, &view);
        BootLoaderAttachSlot(*inverterSlot, &view);
        link->client.listeners.portClosed = [this] { control->PortClosed(); };
        link->client.listeners.portOpened = [this] { ++portOpenings; };
    }

    // The port goes first because the portClosed listener calls into control and would meet a null
    // pointer after the reset. The control was built on the link and therefore goes before the
    // base class is torn down.
    void TearDown() override {
        StopPort();
        control.reset();
        SimLineTest::TearDown();
        ::unsetenv("KELVORA_DIR");
    }

    // Starts the port thread and waits until the opening has been handled
    // on the main thread (the poll cycle runs).
    void Open() {
        if (!line->Running()) line->Start();
        // Taken before the start, so that an earlier opening cannot satisfy the wait: with one
        // opening already counted, the wait ends only when the count reaches 2.
        const int before = portOpenings;
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        ASSERT_TRUE(WaitUntil([&] { return link->PortOpen() && portOpenings > before; }, 3s));
    }

    // Writes the image into a file of the test folder and loads it for the
    // item's device.
    bool LoadImage(int item, const std::vector<uint8_t>& bytes, uint16_t format) {
        const QString path = folder.filePath(QStringLiteral("image.bin"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        // Closed before the control reads the file, since QFile may still hold written bytes in
        // its buffer.
        f.close();
        control->Select(item);
        return control->ChooseFile(path, format).loaded;
    }

    bool Idle() {
        // The lock is taken afresh at every poll of WaitIdle, which leaves the port thread free to
        // go on between two looks.
        std::lock_guard lock(RegisterMapLock());
        return !control->AnyTransferActive();
    }

    // Waits until the device's boot loader has finished what was asked.
    bool WaitIdle(std::chrono::milliseconds timeout = 10s) { return WaitUntil([&] { return Idle(); }, timeout); }

    std::vector<devsim::FrameRecord> RequestsTo(uint8_t address) const {
        std::vector<devsim::FrameRecord> out;
        for (const devsim::FrameRecord& r : line->Requests())
            if (!r.bytes.empty() && r.bytes[0] == address) out.push_back(r);
        return out;
    }

    // Ordinary register reads of the inverter (its first block: 13 registers
    // from 0) sent after the given time.
    size_t InverterReadsAfter(devsim::Clock::time_point t) const {
        size_t n = 0;
        // A read is recognised by its 8 bytes (address, function, start, count, CRC), function
        // 0x03 and the low count byte 0x0D, which is 13.
        for (const devsim::FrameRecord& r : RequestsTo(kInverterAddress))
            if (r.start > t && r.bytes.size() == 8 && r.bytes[1] == 0x03 && r.bytes[5] == 0x0D) ++n;
        return n;
    }

    // Normal polling goes on: the inverter is read again after t.
    bool PollingGoesOnAfter(devsim::Clock::time_point t) {
        // Two reads are asked for, so that a single one sent after t does not pass for running
        // polling.
        return WaitUntil([&] { return InverterReadsAfter(t) >= 2; }, 5s);
    }

    QTemporaryDir folder;
    std::shared_ptr<devsim::SimDevice> panel;
    std::shared_ptr<devsim::SimBootLoader> panelLoader;
    std::shared_ptr<devsim::SimDevice> inverter;
    std::shared_ptr<devsim::SimBootLoader> inverterLoader;
    TRcontrolData panelData;
    TVk5170Data inverterData;
    TDcacBoxPanelState inverterPanel;
    TDispatchServices services;
    std::unique_ptr<TRcontrolSlot> panelSlot;
    std::unique_ptr<TVk5170Slot> inverterSlot;
    TDeviceBusSettings bus;
    TBootViewRecorder view;
    std::unique_ptr<TBootLoaderControl> control;
    std::vector<QString> messages;
    int portOpenings = 0;
};

// The frames of one load as the boot loader must see them, put together by
// hand: open, descriptor, CPU information, the erase with its busy
// repetitions, program start, every block, close.
inline std::vector<std::vector<uint8_t>> ExpectedLoadFrames(uint8_t address, const std::vector<uint8_t>& image,
                                                            uint8_t kind, int eraseFrames, bool withClose) {
    std::vector<std::vector<uint8_t>> f;
    f.push_back(WithCrc({address, 0x30, 0x01}));
    f.push_back(WithCrc({address, 0x40, 0x01, 0x00, 0x00, 0x00, 0x08}));
    f.push_back(WithCrc({address, 0x03, 0x00, 0x00, 0x00, 0x0B}));
    // The same erase frame is repeated while the loader is busy, so the caller states how many it
    // expects.
    for (int k = 0; k < eraseFrames; ++k) f.push_back(WithCrc({address, 0x20, 0x00}));
    const uint32_t size = uint32_t(image.size());
    // The start frame carries the true image size, high byte first, without the padding added
    // below.
    f.push_back(WithCrc({address, 0x21, 0x00, 0x00, kind, uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                         uint8_t(size)}));
    // Rounds up to an even length: 257 becomes 258 and 256 stays. The 258 bytes then go out as
    // blocks of 128, 128 and 2 at offsets 0, 128 and 256; an empty image gives no block.
    const uint32_t padded = (size + 1) & ~1u;
    for (uint32_t at = 0; at < padded; at += 128) {
        const uint16_t n = uint16_t(std::min<uint32_t>(128, padded - at));
        std::vector<uint8_t> b = {address, 0x21, 0x00, 0x01, kind, uint8_t(at >> 24), uint8_t(at >> 16),
                                  uint8_t(at >> 8), uint8_t(at), uint8_t(n >> 8), uint8_t(n)};
        // Only the padding byte lies beyond the image. With 257 bytes, index 257 is sent as 0xFF.
        for (uint32_t i = 0; i < n; ++i) b.push_back(at + i < size ? image[at + i] : 0xFF);
        f.push_back(WithCrc(b));
    }
    if (withClose) f.push_back(WithCrc({address, 0x31, 0x01}));
    return f;
}

// Both overloads use the same Hex, so recorded and expected frames compare as text and a mismatch
// prints readable bytes.
inline std::vector<std::string> HexFrames(const std::vector<devsim::FrameRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(Hex(r.bytes));
    return out;
}

inline std::vector<std::string> HexFrames(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(Hex(f));
    return out;
}

}  // namespace kelvora::test
