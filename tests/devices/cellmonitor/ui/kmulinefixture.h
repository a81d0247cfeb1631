// The cell-monitor panel on the simulated line: the simulated cell monitor on
// a pseudo-terminal, the link with its port thread and poll cycle, the
// device's slot handler whose panel view is the form.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "linefixture.h"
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

class KmuLine : public TLineFixture<TBmsRecords, TFormKmu, TWatchedBmsSlot, BmsBindData, BmsSetUnavailable> {
protected:
    void AttachView() override {
        form->showModal = [this](QDialog& d) { return onModal ? onModal(d) : int(QDialog::Rejected); };
        slot->view = form.get();
    }

    // The cell monitor has answered its measurement and cell blocks.
    void OpenAndWaitForAPass() {
        Open();
        ASSERT_TRUE(WaitUntil([&] {
            return !(data.flags & kDataUnavailable) && data.cellVoltageRead[0] != 0 &&
                   form->findChild<QLineEdit*>("eMeasPackVoltage")->text() != QString();
        }, 10s));
    }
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

    std::function<int(QDialog&)> onModal;
};

}  // namespace kelvora::test
