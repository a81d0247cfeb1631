// What the reply dispatcher and the main window call of the version-4
// cell-monitor panel: its register table only. Empty defaults, as TKmuView.
#pragma once

namespace kelvora {

class TKmuV4View {
public:
    virtual ~TKmuV4View() = default;

    // Column "Устройство" of the register table for the request just ended,
    // by block 0 to 9.
    virtual void ShowTableInfo() {}
    virtual void ShowTableMeasure() {}
    virtual void ShowTableCellVoltage() {}
    virtual void ShowTableCellTemp() {}
    virtual void ShowTableCellStatus() {}
    virtual void ShowTableConfig() {}
    virtual void ShowTableConfigMin() {}
    virtual void ShowTableConfigMax() {}
    virtual void ShowTableLink() {}
    virtual void ShowTableJournal() {}

    // The service access code was accepted.
    virtual void ShowServiceView() {}
};

}  // namespace kelvora
