// A cell-monitor panel over a data record and a register map of its own,
// with the message boxes and modal dialogs answered by the test.
#pragma once

#include <functional>
#include <utility>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/ui/kmu.h"
#include "panelfixture.h"
#include "ui/registertable.h"

namespace kelvora::test {

class KmuPanel : public TPanelFixture<TBmsRecords, TFormKmu, BmsBindData, std::string> {
protected:
    void SetUp() override {
        TPanelFixture::SetUp();
        if (HasFatalFailure()) return;
        form->showModal = [this](QDialog& dialog) {
            ++modals;
            return onModal ? onModal(dialog) : int(QDialog::Rejected);
        };
    }

    TRegisterTableView* Grid() { return Find<TRegisterTableView>("sgTable"); }
    // Text of a grid cell (grid row 0 is the header).
    QString Cell(int gridRow, int column) {
        QAbstractItemModel* m = Grid()->model();
        return m->data(m->index(gridRow - 1, column)).toString();
    }
    void MakeAvailable() {
        data.flags &= uint8_t(~kDataUnavailable);
        map->exchange.flags &= uint8_t(~kExchNoLink);
    }
    void SetProtected(bool on) {
        data.measureRead[kBmsMeasureBatteryMode] = on ? kKmuProtectedModeBit : 0;
    }
    // The request that has just ended: block, first register, count.
    void Request(uint16_t block, uint32_t first, uint16_t count) {
        map->currentBlock = block;
        map->exchange.firstRegister = first;
        map->exchange.registerCount = count;
    }
    // What the next write of block 9 carries: code and argument.
    std::pair<uint16_t, uint32_t> QueuedCommand() {
        const TRegisterBlock& b = map->blocks[kBmsCommand];
        return {b.valuesToWrite[0], uint32_t(b.valuesToWrite[1]) | (uint32_t(b.valuesToWrite[2]) << 16)};
    }
    bool CommandPending() { return (map->blocks[kBmsCommand].flags & kBlockWritePending) != 0; }
    void ProcessEvents() { QApplication::processEvents(); }
    void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint pos) {
        QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void Click(QWidget* w, Qt::MouseButton button, QPoint pos) {
        Mouse(w, QEvent::MouseButtonPress, button, pos);
        Mouse(w, QEvent::MouseButtonRelease, button, pos);
    }
    // Typing into an edit, key by key, then Enter when asked.
    void Type(QLineEdit* e, const QString& text, bool enter = true) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(e, &press);
        }
        if (enter) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(e, &press);
        }
    }

    std::function<int(QDialog&)> onModal;
    int modals = 0;
};

}  // namespace kelvora::test
