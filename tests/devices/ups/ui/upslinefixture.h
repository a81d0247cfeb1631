// The UPS panel on the simulated line: the simulated UPS on a
// pseudo-terminal, the link with its port thread and poll cycle, the UPS's
// slot handler whose panel view is the form.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/ups/trnslot.h"
#include "devices/ups/ui/ups.h"
#include "simlinetest.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class UpsLine : public SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        device = AddDevice("ups", kTrnDefaultAddress, 300us);
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(TrnCreate(link->deviceTable.maps[kSlotUps], kTrnDefaultAddress));
            TrnSetEnabled(link->deviceTable.maps[kSlotUps].get(), true);
        }
        TrnBindData(data, &panelState);
        TrnSetUnavailable(data);
        slot = std::make_unique<TTrnSlot>(link->deviceTable.maps[kSlotUps], data, services);
        form = std::make_unique<TFormUps_7_900>(data, link->deviceTable.maps[kSlotUps]);
        form->ask = [this](const QString& text, const QString&, TPanelButtons buttons) {
            asked.push_back(text.toStdString());
            if (answers.empty()) return buttons == TPanelButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        form->askPassword = [this] { return password; };
        form->wakePolling = [this] { link->WakePolling(); };
        slot->SetView(form.get());
        link->dispatcher.handlers[kSlotUps] = slot.get();
    }

    void TearDown() override {
        StopPort();
        form.reset();
        SimLineTest::TearDown();
    }

    // The UPS has answered a whole pass of its cyclic blocks.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 70 && !(data.flags & kDataUnavailable); }, 15s));
    }
    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotUps]; }

    std::shared_ptr<devsim::SimDevice> device;
    TTrnData data;
    TUpsPanelState panelState;
    TDispatchServices services;
    std::unique_ptr<TFormUps_7_900> form;
    std::unique_ptr<TTrnSlot> slot;
    std::vector<std::string> asked;
    std::deque<bool> answers;
    std::optional<QString> password;
};

}  // namespace kelvora::test
