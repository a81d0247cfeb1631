// The two small dialogs of the cell-monitor panel's measurement page: the
// choice of the cells the twelve cell slots show (TFormKmuCellSettings) and
// the fourteen status flags of one cell (TFormKmuCellStatus). Both read no
// device data themselves: the measurement page fills them.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kelvora {

class TLamp;

// Row n of the cell-view dialog: its label and combo box.
struct TKmuGroupSlot {
    QLabel* label = nullptr;
    QComboBox* combo = nullptr;
};

class TFormKmuCellSettings : public QDialog {
    Q_OBJECT
public:
    explicit TFormKmuCellSettings(QWidget* parent = nullptr);

    bool IsShown() const { return shown_ != 0; }
    // Caption "Настройки", at (x, y); shown by the caller (modally).
    void ShowAt(int x, int y);
    // Fills the n entries of the table with the dialog's rows; false above 12.
    bool BindSlots(int n, std::array<TKmuGroupSlot, 12>& slotTable);
    // The cells offered (at most the cells a device holds), the caller's cell
    // map (edited in place as the combo boxes change) and slot table.
    void SetSlotData(uint16_t cellCount, std::array<uint16_t, 12>* map, std::array<TKmuGroupSlot, 12>* slotTable);
    void UpdateSlotsEnabled();
    void FillCellChoices(QComboBox* combo);
    void FillSlotCombos();
    void ReadSlotCombo(int n);
    void SetSerial(bool serial) { serial_ = serial ? 1 : 0; }
    bool GetSerial() const { return serial_ != 0; }
    void SyncSerialCheckBox();
    void chbCellSerialClick();

    QCheckBox* chbCellSerial = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int16_t shown_ = 0;
    uint16_t cellCount_ = 0;
    int16_t serial_ = 0;
    std::array<uint16_t, 12>* map_ = nullptr;
    std::array<TKmuGroupSlot, 12>* slots_ = nullptr;
    std::array<TKmuGroupSlot, 12> rows_{};
};

class TFormKmuCellStatus : public QDialog {
    Q_OBJECT
public:
    explicit TFormKmuCellStatus(QWidget* parent = nullptr);

    bool IsShown() const { return shown_ != 0; }
    // Caption "Ячейка " and the cell index (from 0), at (x, y); marks the
    // dialog shown (the caller shows it modally).
    void ShowCell(uint16_t cell, int x, int y);
    void CloseCell();
    // Each lamp red for a set bit, lime for a clear one.
    void ShowCellFlags(uint16_t status);
    TLamp* Lamp(int bit) const { return lamps_[size_t(bit)]; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int16_t shown_ = 0;
    std::array<TLamp*, 14> lamps_{};
};

}  // namespace kelvora
