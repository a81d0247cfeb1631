#include "devsim/profiles.h"

namespace kelvora::devsim {

// Not simulated yet: a device that answers nothing but exceptions.
std::shared_ptr<SimDevice> MakeChargerDevice(uint8_t address) { return std::make_shared<SimDevice>(address); }

}  // namespace kelvora::devsim
