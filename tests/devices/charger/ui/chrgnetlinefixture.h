// The charger panel on the simulated line: the simulated charger on a
// pseudo-terminal, the link with its port thread and poll cycle, the
// charger's slot handler whose panel view is the form.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devices/charger/ferrantslot.h"
#include "devices/charger/ui/chrgnet.h"
#include "simlinetest.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class ChrgNetLine : public SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        device = AddDevice("charger", kFerrantDefaultAddress, 300us);
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(FerrantCreate(link->deviceTable.maps[kSlotCharger], kFerrantDefaultAddress));
            FerrantSetEnabled(link->deviceTable.maps[kSlotCharger].get(), true);
        }
        FerrantBindData(data, &panelState);
        FerrantSetUnavailable(data);
        slot = std::make_unique<TFerrantSlot>(link->deviceTable.maps[kSlotCharger], data, tracker, services);
        // The program's own pictures; the charts show the charger's history.
        form = std::make_unique<TFormChrgNet>(data, link->deviceTable.maps[kSlotCharger], &slot->Recorder());
        form->ask = [this](const QString& text, const QString&, TChrgNetButtons buttons) {
            asked.push_back(text.toStdString());
            if (answers.empty()) return buttons == TChrgNetButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        form->wakePolling = [this] { link->WakePolling(); };
        slot->SetViews(form.get(), nullptr);
        link->dispatcher.handlers[kSlotCharger] = slot.get();
        link->poll.onStart = [this] { FerrantErrorTrackerReset(tracker); };
    }

    void TearDown() override {
        StopPort();
        form.reset();
        SimLineTest::TearDown();
    }

    // The charger has answered a whole pass: every image holds its values.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 52 && !(data.flags & kDataUnavailable); }, 10s));
    }
    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotCharger]; }


    std::shared_ptr<devsim::SimDevice> device;
    TFerrantData data;
    TChrgNetPanelState panelState;
    TFerrantErrorTracker tracker;
    TDispatchServices services;
    std::unique_ptr<TFormChrgNet> form;
    std::unique_ptr<TFerrantSlot> slot;
    std::vector<std::string> asked;
    std::deque<bool> answers;
};

}  // namespace kelvora::test
