// A device panel on the simulated line: the device's simulated kind on a
// pseudo-terminal, the link with its port thread and poll cycle, the
// device's slot handler whose panel view is the form; the one line fixture
// of every device's panel. The device's own records give its profile row
// (slot, default address, the unit's routines; devsim's kind of the row);
// its bundle on the link's map of the slot holds the data record and panel
// state, and the panel reaches the map through the bundle, as in the
// program. `Bind` and `SetUnavailable` are the unit's. The slot handler the
// link calls is the fixture's own (TSlot, on the bundle's data record), so
// that a test can watch it. A device's fixture derives from it, hands the
// form to the slot handler (AttachView) and adds its own waits and answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "devsim/profiles.h"
#include "devsim/rowtwins.h"
#include "link/deviceprofile.h"
#include "simlinetest.h"
#include "ui/devicepanel.h"

namespace kelvora::test {

template <class TRecords, class TForm, class TSlot, auto Bind, auto SetUnavailable>
class TLineFixture : public SimLineTest {
protected:
    static constexpr const TDeviceProfile& kProfile = TRecords::kProfile;
    static constexpr uint16_t kSlot = kProfile.slot;
    using TData = decltype(TRecords::data);
    using TState = decltype(TRecords::panel);

    void SetUp() override {
        using namespace std::chrono_literals;
        SimLineTest::SetUp();
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        const auto simulated = devsim::SimulatedDeviceOf(kProfile);
        ASSERT_TRUE(simulated) << kProfile.identifier;
        const std::string kind = SimulatedKind();
        device = AddDevice(kind.empty() ? simulated->kind : kind, uint8_t(kProfile.defaultAddress), 300us);
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kProfile, MapSlot(), uint8_t(kProfile.defaultAddress)));
            UnitSetEnabled(kProfile, MapSlot().get(), true);
        }
        Bind(data, &panelState);
        SetUnavailable(data);
        slot = MakeSlot();
        bundle->wakePolling = [this] { link->WakePolling(); };
        // The panel on the bundle shows the device's history and log where
        // the fixture's slot handler keeps them.
        if constexpr (requires(TSlot& s) { s.Recorder(); })
            form = std::make_unique<TForm>(*bundle, slot->Recorder());
        else
            form = std::make_unique<TForm>(*bundle);
        form->ask = [this](const QString& text, const QString&, TPanelButtons buttons) {
            asked.push_back(text.toStdString());
            if (answers.empty()) return buttons == TPanelButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        AttachView();
        link->dispatcher.handlers[kSlot] = slot.get();
    }

    void TearDown() override {
        StopPort();
        form.reset();
        slot.reset();
        bundle.reset();
        SimLineTest::TearDown();
    }

    // The slot handler on the device's map and data record (a handler that
    // takes more is built by its device's fixture).
    virtual std::unique_ptr<TSlot> MakeSlot() {
        if constexpr (std::is_constructible_v<TSlot, TRegisterMapRef&, TData&, TDispatchServices&>)
            return std::make_unique<TSlot>(MapSlot(), data, services);
        else
            return nullptr;
    }
    // Hands the form to the slot handler as its panel view.
    virtual void AttachView() = 0;
    // Another devsim kind of the device (a profile choice); empty: the kind of its row.
    virtual std::string SimulatedKind() const { return {}; }

    TRegisterMapRef& MapSlot() { return link->deviceTable.maps[kSlot]; }
    TDeviceRegisterMap& Map() { return *MapSlot(); }

    std::shared_ptr<devsim::SimDevice> device;
    TDispatchServices services;
    std::unique_ptr<TDeviceBundleOf<TRecords>> bundle =
        std::make_unique<TDeviceBundleOf<TRecords>>(link->deviceTable.maps[kSlot], services);
    TData& data = bundle->data;
    TState& panelState = bundle->panel;
    std::unique_ptr<TForm> form;
    std::unique_ptr<TSlot> slot;
    std::vector<std::string> asked;
    std::deque<bool> answers;   // the answers to the next boxes; none left: OK, and No
};

}  // namespace kelvora::test
