// The inverter panel on the simulated line: the simulated inverter on a
// pseudo-terminal, the link with its port thread and poll cycle, the
// inverter's slot handler whose panel view is the form.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170slot.h"
#include "simlinetest.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class DcacBoxLine : public SimLineTest {
protected:
    static constexpr uint8_t kAddress = 3;

    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        device = AddDevice("inverter", kAddress, 300us);
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(Vk5170Create(link->deviceTable.maps[kSlotInverter], kAddress));
            Vk5170SetEnabled(link->deviceTable.maps[kSlotInverter].get(), true);
        }
        Vk5170BindData(data, &panelState);
        Vk5170SetUnavailable(data);
        slot = std::make_unique<TVk5170Slot>(link->deviceTable.maps[kSlotInverter], data, services);
        // The panel shows the history and log of the slot handler, which
        // feeds them.
        form = std::make_unique<TFormDcacBox>(data, link->deviceTable.maps[kSlotInverter], &slot->Recorder());
        form->ask = [this](const QString& text, const QString&, TPanelButtons buttons) {
            asked.push_back(text.toStdString());
            if (answers.empty()) return buttons == TPanelButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        form->wakePolling = [this] { link->WakePolling(); };
        slot->panel = form.get();
        link->dispatcher.handlers[kSlotInverter] = slot.get();
    }

    void TearDown() override {
        StopPort();
        form.reset();
        SimLineTest::TearDown();
    }

    // The inverter has answered a whole pass: every image holds its values.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 12 && !Vk5170Unavailable(data); }, 10s));
    }
    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotInverter]; }

    std::shared_ptr<devsim::SimDevice> device;
    TVk5170Data data;
    TDcacBoxPanelState panelState;
    TDispatchServices services;
    std::unique_ptr<TFormDcacBox> form;
    std::unique_ptr<TVk5170Slot> slot;
    std::vector<std::string> asked;
    std::deque<bool> answers;
};

}  // namespace kelvora::test
