// The base of the tests on the simulated line: a pseudo-terminal with
// simulated devices (devsim) at one end and the link (port thread, poll
// cycle, dispatcher) at the other, as port 1 of the port list. A fixture
// adds its devices and slot handlers in its SetUp after this one's, and may
// change the port settings before Open. TearDown stops the port thread
// before anything the dispatcher reaches goes; a fixture that owns such
// things (forms, slot handlers) calls StopPort() before freeing them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "devsim/simdevice.h"
#include "link/serialport.h"
#include "link/dispatch.h"
#include "link/linkclient.h"
#include "shell/devicetable.h"
#include "testutil.h"

namespace kelvora::test {

// Passes every transaction on to a slot handler and counts the reads of one
// block: those that brought a reply and those that did not (time-outs); and
// the reads of any block that got no reply.
// Main thread only (the dispatcher's calls), read after the port stopped or
// inside WaitUntil, which runs on the main thread too.
struct TReadCounter : TSlotHandler {
    TReadCounter(TSlotHandler& slot, uint16_t block) : slot(slot), block(block) {}
    void ReadDone(TDeviceRegisterMap& m, bool answered) override {
        slot.ReadDone(m, answered);
        if (!answered) ++timeouts;
        if (m.currentBlock == block) ++(answered && m.exchange.exceptionCode == 0 ? replies : silent);
    }
    void WriteDone(TDeviceRegisterMap& m, bool answered) override { slot.WriteDone(m, answered); }
    void BootLoaderStepDone(TDeviceRegisterMap& m, bool answered) override { slot.BootLoaderStepDone(m, answered); }
    void AfterTransmit(TDeviceRegisterMap& m) override { slot.AfterTransmit(m); }
    void PortOpened() override { slot.PortOpened(); }
    void PortClosed() override { slot.PortClosed(); }

    TSlotHandler& slot;
    uint16_t block;
    size_t replies = 0;
    size_t silent = 0;
    size_t timeouts = 0;
};

// The device answers a read of holding registers with exception 02 while
// `refused(first register)` holds: that block never arrives in the run.
inline void RefuseReadsWhile(devsim::SimDevice& device, std::function<bool(uint16_t first)> refused) {
    device.SetFunctionHook([refused = std::move(refused)](devsim::SimDevice& d, const devsim::Frame& request) -> std::optional<devsim::Frame> {
        if (request.size() < 4 || request[1] != devsim::kFnReadHolding) return std::nullopt;
        if (!refused(uint16_t(request[2] << 8 | request[3]))) return std::nullopt;
        return devsim::ExceptionReply(d.Address(), devsim::kFnReadHolding, devsim::kExIllegalAddress);
    });
}

class SimLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        line = std::make_unique<devsim::PtyLine>();
        // Port 1 is the simulated line: no system ports before it.
        SetSystemPortLister(nullptr);
        ::setenv("KELVORA_PORTS", line->Path().c_str(), 1);
        link->portSettings.portNumber = 1;
        link->portSettings.baudRate = 115200;
        link->portSettings.timeRest = 2000;
        // Generous: a loaded machine is slow, not silent; a slow reply taken
        // for a time-out would begin the pass again.
        link->portSettings.timeWait = 150000;
    }

    void TearDown() override {
        StopPort();
        link.reset();
        line.reset();
        ::unsetenv("KELVORA_PORTS");
    }

    // A simulated device of a devsim profile on the line.
    std::shared_ptr<devsim::SimDevice> AddDevice(const std::string& kind, uint8_t address,
                                                 std::chrono::microseconds turnaround = std::chrono::microseconds(500)) {
        auto device = devsim::MakeDevice(kind, address);
        if (!device) {
            ADD_FAILURE() << "no simulated device " << kind;
            return device;
        }
        device->SetTurnaround(turnaround);
        line->AddDevice(device);
        return device;
    }

    // The line answers and the port opens.
    void Open() {
        line->Start();
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        ASSERT_TRUE(WaitUntil([&] { return link->PortOpen(); }, std::chrono::seconds(3)));
    }
    // Stops the port thread and waits for its end (idempotent).
    void StopPort() {
        if (link) {
            EXPECT_TRUE(link->portThread.StopAndWait());
        }
    }
    // The port is closed and opened again: a new run begins.
    void Reopen() {
        StopPort();
        ASSERT_FALSE(link->PortOpen());
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        ASSERT_TRUE(WaitUntil([&] { return link->PortOpen(); }, std::chrono::seconds(5)));
    }

    std::vector<std::string> RequestsHex() const {
        std::vector<std::string> out;
        for (const auto& r : line->Requests()) out.push_back(Hex(r.bytes));
        return out;
    }
    // Write requests (function 0x10) logged from request index `from` on, as hex.
    std::vector<std::string> WritesFrom(size_t from) const {
        std::vector<std::string> w;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k)
            if (requests[k].bytes.size() > 1 && requests[k].bytes[1] == 0x10) w.push_back(Hex(requests[k].bytes));
        return w;
    }

public:
    // Public, so that tables of cases can act on the line of a fixture.
    std::unique_ptr<devsim::PtyLine> line;
    // Made with the fixture, so that a fixture's members can be built on
    // its device table.
    std::unique_ptr<TLink> link = std::make_unique<TLink>(kSlotCount);
};

}  // namespace kelvora::test
