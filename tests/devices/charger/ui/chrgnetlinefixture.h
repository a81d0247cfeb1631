// The charger panel on the simulated line: the simulated charger on a
// pseudo-terminal, the link with its port thread and poll cycle, the
// charger's slot handler whose panel view is the form.
#pragma once

#include <memory>

#include "devices/charger/ferrantbundle.h"
#include "devices/charger/ui/chrgnet.h"
#include "linefixture.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class ChrgNetLine : public TLineFixture<TFerrantRecords, TFormChrgNet, TFerrantSlot, FerrantBindData, FerrantSetUnavailable> {
protected:
    std::unique_ptr<TFerrantSlot> MakeSlot() override {
        return std::make_unique<TFerrantSlot>(MapSlot(), data, tracker, services);
    }
    void AttachView() override {
        slot->SetViews(form.get(), nullptr);
        link->poll.onStart = [this] { FerrantErrorTrackerReset(tracker); };
    }

    // The charger has answered a whole pass: every image holds its values.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 52 && !(data.flags & kDataUnavailable); }, 10s));
    }

    TFerrantErrorTracker tracker;
};

}  // namespace kelvora::test
