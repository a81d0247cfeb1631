// The inverter panel on the simulated line: the simulated inverter on a
// pseudo-terminal, the link with its port thread and poll cycle, the
// inverter's slot handler whose panel view is the form.
#pragma once

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170bundle.h"
#include "linefixture.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class DcacBoxLine : public TLineFixture<TVk5170Records, TFormDcacBox, TVk5170Slot, Vk5170BindData, Vk5170SetUnavailable> {
protected:
    static constexpr uint8_t kAddress = uint8_t(kProfile.defaultAddress);

    void AttachView() override { slot->panel = form.get(); }

    // The inverter has answered a whole pass: every image holds its values.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 12 && !Vk5170Unavailable(data); }, 10s));
    }
};

}  // namespace kelvora::test
