// The real port thread and poll cycle against an independent Modbus
// implementation: libmodbus as an RTU server behind a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "link/linkclient.h"
#include "shell/devicetable.h"
#include "testutil.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// Two pseudo-terminal pairs joined by a byte pump: the program opens one
// slave path, libmodbus the other.
class TPtyBridge {
public:
    TPtyBridge() {
        char a[128], b[128];
        // openpty stores each slave's path in the buffer, and those paths are what the two peers
        // later open by name.
        if (openpty(&masterA_, &slaveA_, a, nullptr, nullptr) != 0 ||
            openpty(&masterB_, &slaveB_, b, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        pathA_ = a;
        pathB_ = b;
        // Raw mode keeps the line discipline from echoing bytes, waiting for a newline or
        // translating control characters, which would corrupt binary frames.
        for (int fd : {slaveA_, slaveB_}) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        // Started last, because Pump uses the master descriptors as soon as it runs.
        thread_ = std::thread([this] { Pump(); });
    }
    // The join comes before the closes, so Pump never polls or writes a closed descriptor.
    ~TPtyBridge() {
        stop_ = true;
        thread_.join();
        for (int fd : {masterA_, slaveA_, masterB_, slaveB_}) ::close(fd);
    }
    const std::string& ProgramPath() const { return pathA_; }
    const std::string& ServerPath() const { return pathB_; }

private:
    void Pump() {
        uint8_t buf[512];
        while (!stop_) {
            // The 5 ms limit bounds how long an idle line can delay the check of stop_.
            pollfd p[2] = {{masterA_, POLLIN, 0}, {masterB_, POLLIN, 0}};
            if (::poll(p, 2, 5) <= 0) continue;
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & POLLIN)) continue;
                const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                if (n > 0) {
                    const int to = k == 0 ? masterB_ : masterA_;
                    ssize_t off = 0;
                    // A write may take only part of the chunk, so the rest is offered again; on an
                    // error the remainder is dropped.
                    while (off < n) {
                        const ssize_t w = ::write(to, buf + off, size_t(n - off));
                        if (w > 0) off += w;
                        else break;
                    }
                }
            }
        }
    }
    // The slave ends stay open for the bridge's lifetime: on Linux a master whose slave has no
    // opener reports a hang-up, so either peer can open late or close early.
    int masterA_ = -1, slaveA_ = -1, masterB_ = -1, slaveB_ = -1;
    std::string pathA_, pathB_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TModbusServer {
public:
    TModbusServer(const std::string& path, int slave) {
        ctx_ = modbus_new_rtu(path.c_str(), 115200, 'N', 8, 1);
        // Only holding registers are mapped, addresses 0 to 0x3FF; the highest one the test reads
        // is 0x0300 + 124 = 0x37C.
        mapping_ = modbus_mapping_new(0, 0, 0x400, 0);
        modbus_set_slave(ctx_, slave);
        if (modbus_connect(ctx_) != 0) throw std::runtime_error("modbus_connect");
        // Without this limit modbus_receive would wait for a request indefinitely and the loop in
        // Start would not see stop_.
        modbus_set_indication_timeout(ctx_, 0, 50000);
        modbus_set_byte_timeout(ctx_, 0, 20000);
    }
    void Start() {
        thread_ = std::thread([this] {
            uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
            while (!stop_) {
                const int rc = modbus_receive(ctx_, query);
                // A timeout or a bad frame gives -1 and a request for another slave gives 0;
                // neither gets a reply.
                if (rc > 0) modbus_reply(ctx_, query, rc, mapping_);
            }
        });
    }
    // Can be called twice: the test stops the server itself and the destructor calls this again.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~TModbusServer() {
        Stop();
        modbus_close(ctx_);
        modbus_free(ctx_);
        modbus_mapping_free(mapping_);
    }
    // Points into the live mapping without a lock, so use it before Start or after Stop.
    uint16_t* Registers() { return mapping_->tab_registers; }

private:
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct TCountingSlot : TSlotHandler {
    int reads = 0, writesAnswered = 0;
    void ReadDone(TDeviceRegisterMap&, bool answered) override { reads += answered; }
    void WriteDone(TDeviceRegisterMap&, bool answered) override { writesAnswered += answered; }
};

TEST(LibModbusPeer, ReadsSeveralBlocksAndWritesOne) {
    TPtyBridge bridge;
    TModbusServer server(bridge.ServerPath(), 17);
    // Each value encodes its own address, so a block read from the wrong place shows up: register
    // 0x0300 holds 0x1300.
    for (int i = 0; i < 0x400; ++i) server.Registers()[i] = uint16_t(0x1000 + i);
    server.Start();

    ::setenv("KELVORA_PORTS", bridge.ProgramPath().c_str(), 1);
    auto link = std::make_unique<TLink>(kSlotCount);
    link->portSettings = {1, 115200, 8, 0, 0, 5000, 200000};
    TCountingSlot slot;
    link->dispatcher.handlers[kSlotCharger] = &slot;
    // The last two numbers cap the registers per read and per write. Block 0 takes three reads (8
    // + 8 + 4) and block 1 takes one, hence the wait for four; block 2 is written as 4 + 4 + 2,
    // hence three acknowledgements.
    const TRegisterBlockDef defs[] = {
        {kBlockRead, kBlockCyclic, 0x0000, 20, 8, 8},
        {kBlockRead, kBlockCyclic, 0x0300, 125, 125, 120},
        {kBlockReadWrite, 0, 0x0100, 10, 10, 4},
    };
    {
        std::lock_guard lock(RegisterMapLock());
        ASSERT_TRUE(RegisterMapCreate(link->deviceTable.maps[0], kKindCharger, 17, defs, 3, false));
        RegisterMapSetEnabled(link->deviceTable.maps[0].get(), true);
    }
    ASSERT_TRUE(link->portThread.Start(link->portSettings));
    ASSERT_TRUE(test::WaitUntil([&] { return slot.reads >= 4; }, 5s));
    {
        // The port is already running, so the values and the write mark are set under one lock.
        std::lock_guard lock(RegisterMapLock());
        TRegisterBlock& w = link->deviceTable.maps[0]->blocks[2];
        for (uint16_t i = 0; i < 10; ++i) w.valuesToWrite[i] = uint16_t(0xA000 + i);
        MarkBlockForWrite(w);
        link->WakePolling();
    }
    ASSERT_TRUE(test::WaitUntil([&] { return slot.writesAnswered >= 3; }, 5s));
    // Both threads are ended before the checks, which read the map and the server's registers
    // without a lock.
    ASSERT_TRUE(link->portThread.StopAndWait());
    server.Stop();

    const TDeviceRegisterMap& map = *link->deviceTable.maps[0];
    for (uint16_t i = 0; i < 20; ++i) EXPECT_EQ(map.blocks[0].valuesRead[i], 0x1000 + i) << i;
    for (uint16_t i = 0; i < 125; ++i) EXPECT_EQ(map.blocks[1].valuesRead[i], 0x1300 + i) << i;
    for (uint16_t i = 0; i < 10; ++i) EXPECT_EQ(server.Registers()[0x100 + i], 0xA000 + i) << i;
    uint16_t count = 0;
    EXPECT_EQ(CheckWrite(map, 2, count), 1);
    EXPECT_EQ(count, 2);
    ::unsetenv("KELVORA_PORTS");
}

}  // namespace
}  // namespace kelvora
