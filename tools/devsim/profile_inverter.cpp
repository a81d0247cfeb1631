#include "devsim/profiles.h"

namespace kelvora::devsim {

// Not simulated yet: a device that answers nothing but exceptions.
std::shared_ptr<SimDevice> MakeInverterDevice(uint8_t address) { return std::make_shared<SimDevice>(address); }

}  // namespace kelvora::devsim
