// The charger panel on the simulated line: the simulated charger on a
// pseudo-terminal, the link with its port thread and poll cycle, the
// charger's slot handler whose panel view is the form.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devices/charger/ferrantslot.h"
#include "devices/charger/ui/chrgnet.h"
#include "devsim/profiles.h"
#include "devsim/ptyline.h"
#include "link/linkclient.h"
#include "testutil.h"

namespace kelvora::test {

using namespace std::chrono_literals;

class ChrgNetLine : public ::testing::Test {
protected:
    void SetUp() override {
        line = std::make_unique<devsim::PtyLine>();
        ::setenv("KELVORA_PORTS", line->Path().c_str(), 1);
        device = devsim::MakeDevice("charger", kFerrantDefaultAddress);
        ASSERT_NE(device, nullptr);
        device->SetTurnaround(300us);
        line->AddDevice(device);

        link = std::make_unique<TLink>();
        link->portSettings.portNumber = 1;
        link->portSettings.baudRate = 115200;
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(FerrantCreate(link->deviceTable.maps[kSlotCharger], kFerrantDefaultAddress));
            FerrantSetEnabled(link->deviceTable.maps[kSlotCharger].get(), true);
        }
        FerrantBindData(data, &panelState);
        FerrantSetUnavailable(data);
        // The program's own pictures.
        form = std::make_unique<TFormChrgNet>(data, link->deviceTable.maps[kSlotCharger]);
        form->ask = [this](const QString& text, const QString&, TChrgNetButtons buttons) {
            asked.push_back(text.toStdString());
            if (answers.empty()) return buttons == TChrgNetButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        form->wakePolling = [this] { link->WakePolling(); };
        slot = std::make_unique<TFerrantSlot>(link->deviceTable.maps[kSlotCharger], data, tracker, services);
        slot->SetViews(form.get(), nullptr);
        link->dispatcher.handlers[kSlotCharger] = slot.get();
        link->poll.onStart = [this] { FerrantErrorTrackerReset(tracker); };
    }

    void TearDown() override {
        if (link) {
            EXPECT_TRUE(link->portThread.StopAndWait());
        }
        form.reset();
        link.reset();
        line.reset();
        ::unsetenv("KELVORA_PORTS");
    }

    void Open() {
        line->Start();
        ASSERT_TRUE(link->portThread.Start(link->portSettings));
        ASSERT_TRUE(WaitUntil([&] { return link->PortOpen(); }, 3s));
    }
    // The charger has answered a whole pass: every image holds its values.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] { return line->Requests().size() >= 52 && !(data.flags & kDataUnavailable); }, 10s));
    }
    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotCharger]; }

    // Write requests (function 0x10) logged from request index `from` on, as hex.
    std::vector<std::string> WritesFrom(size_t from) const {
        std::vector<std::string> w;
        const auto requests = line->Requests();
        for (size_t k = from; k < requests.size(); ++k)
            if (requests[k].bytes.size() > 1 && requests[k].bytes[1] == 0x10) w.push_back(Hex(requests[k].bytes));
        return w;
    }

    std::unique_ptr<devsim::PtyLine> line;
    std::shared_ptr<devsim::SimDevice> device;
    std::unique_ptr<TLink> link;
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
