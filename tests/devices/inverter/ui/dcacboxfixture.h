// An inverter panel over a data record and a register map of its own, with
// the message boxes answered by the test.
#pragma once

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170bundle.h"
#include "panelfixture.h"

namespace kelvora::test {

class DcacBoxPanel : public TPanelFixture<TVk5170Records, TFormDcacBox, Vk5170BindData> {
protected:
    // Block 0 is waiting to be written with this command.
    bool CommandQueued() const { return map->blocks[kVk5170Info].flags & kBlockWritePending; }
};

}  // namespace kelvora::test
