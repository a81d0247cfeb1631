#include "devsim/bootloader.h"
#include "devsim/profiles.h"

namespace kelvora::devsim {

// The remote control panel "ЛК-5": the program reads and writes none of its
// registers, so the application has none (every read or write is answered
// with exception 02, every other function with 01). Its boot loader, the
// only thing the program talks to, answers the boot-loader frames.
std::shared_ptr<SimDevice> MakeRemotePanelDevice(uint8_t address) {
    auto device = std::make_shared<SimDevice>(address);
    BootLoaderConfig config;
    config.cpuInfo[7] = 0x0005;   // DeviceID of the panel
    AttachBootLoader(*device, config);
    return device;
}

// The kinds this file simulates on the line.
void AddTwins_rcontrol(TwinKinds& kinds) {
    kinds["rcontrol"] = MakeRemotePanelDevice;
}

}  // namespace kelvora::devsim
