#include "devsim/profiles.h"

namespace kelvora::devsim {

// The remote control panel "ЛК-5": the program reads and writes none of its
// registers, so the device has none (every read or write is answered with
// exception 02, every other function with 01). Its boot loader, the only
// thing the program talks to, is not played here.
std::shared_ptr<SimDevice> MakeRemotePanelDevice(uint8_t address) { return std::make_shared<SimDevice>(address); }

}  // namespace kelvora::devsim
