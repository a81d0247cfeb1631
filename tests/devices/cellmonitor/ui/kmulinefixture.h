// The cell-monitor panel on the simulated line: the simulated cell monitor on
// a pseudo-terminal, the link with its port thread and poll cycle, the
// device's slot handler whose panel view is the form.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "devices/cellmonitor/bmsslot.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "simlinetest.h"
#include "testutil.h"

namespace kelvora::test {

using namespace std::chrono_literals;

// The slot handler with a look at every frame sent.
class TWatchedBmsSlot : public TBmsSlot {
public:
    using TBmsSlot::TBmsSlot;
    std::function<void(TDeviceRegisterMap&)> sent;
    // Replies to reads of the measurement block handed to the slot (a
    // time-out brings no measurement).
    std::atomic<int> measureReads{0};
    void ReadDone(TDeviceRegisterMap& map, bool answered) override {
        if (map.currentBlock == kBmsMeasure && ReadBroughtValues(map, answered)) ++measureReads;
        TBmsSlot::ReadDone(map, answered);
    }
    void AfterTransmit(TDeviceRegisterMap& map) override {
        TBmsSlot::AfterTransmit(map);
        if (sent) sent(map);
    }
};

class KmuLine : public SimLineTest {
protected:
    void SetUp() override {
        SimLineTest::SetUp();
        link->portSettings.timeRest = 1000;
        link->portSettings.timeWait = 100000;
        device = AddDevice("bms", kBmsDefaultAddress, 300us);
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(BmsCreate(link->deviceTable.maps[kSlotCellMonitor], kBmsDefaultAddress));
            BmsSetEnabled(link->deviceTable.maps[kSlotCellMonitor].get(), true);
        }
        BmsBindData(data, &panelState);
        BmsSetUnavailable(data);
        slot = std::make_unique<TWatchedBmsSlot>(link->deviceTable.maps[kSlotCellMonitor], data, services);
        // The panel shows the device's history and log, as in the program.
        form = std::make_unique<TFormKmu>(data, link->deviceTable.maps[kSlotCellMonitor], &slot->Recorder());
        form->ask = [this](const QString& text, const QString&, TPanelButtons buttons) {
            asked.push_back(text.toStdString());
            return buttons == TPanelButtons::Ok;
        };
        form->showModal = [this](QDialog& d) { return onModal ? onModal(d) : int(QDialog::Rejected); };
        form->wakePolling = [this] { link->WakePolling(); };
        slot->view = form.get();
        link->dispatcher.handlers[kSlotCellMonitor] = slot.get();
    }

    void TearDown() override {
        StopPort();
        form.reset();
        SimLineTest::TearDown();
    }

    // The cell monitor has answered its measurement and cell blocks.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] {
            return !(data.flags & kDataUnavailable) && data.cellVoltageRead[0] != 0 &&
                   form->findChild<QLineEdit*>("eMeasPackVoltage")->text() != QString();
        }, 10s));
    }
    TDeviceRegisterMap& Map() { return *link->deviceTable.maps[kSlotCellMonitor]; }
    // Requests sent to the command block (function 0x10 at 0x002D), as hex.
    std::vector<std::string> CommandFrames() const {
        std::vector<std::string> out;
        for (const auto& r : line->Requests())
            if (r.bytes.size() > 4 && r.bytes[1] == 0x10 && r.bytes[2] == 0x00 && r.bytes[3] == 0x2D)
                out.push_back(Hex(r.bytes));
        return out;
    }
    // The password dialog answers with text.
    void AnswerPassword(const QString& text) {
        onModal = [text](QDialog& d) {
            auto* e = d.findChild<QLineEdit*>("ePassword");
            if (!e) return int(QDialog::Rejected);
            e->setText(text);
            QMetaObject::invokeMethod(d.findChild<QPushButton*>("btnOk"), "click");
            return d.result();
        };
    }

    std::shared_ptr<devsim::SimDevice> device;
    TBmsData data;
    TKmuPanelState panelState;
    TDispatchServices services;
    std::unique_ptr<TFormKmu> form;
    std::unique_ptr<TWatchedBmsSlot> slot;
    std::vector<std::string> asked;
    std::function<int(QDialog&)> onModal;
};

}  // namespace kelvora::test
