// The UPS panel on the simulated line: the simulated UPS on a
// pseudo-terminal, the link with its port thread and poll cycle, the UPS's
// slot handler whose panel view is the form.
#pragma once

#include <optional>

#include "devices/ups/trnbundle.h"
#include "devices/ups/ui/ups.h"
#include "linefixture.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class UpsLine : public TLineFixture<TTrnRecords, TFormUps_7_900, TTrnSlot, TrnBindData, TrnSetUnavailable> {
protected:
    void AttachView() override {
        form->askPassword = [this] { return password; };
        slot->SetView(form.get());
    }

    // The UPS has answered a whole pass of its cyclic blocks.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 70 && !(data.flags & kDataUnavailable); }, 15s));
    }

    std::optional<QString> password;
};

}  // namespace kelvora::test
