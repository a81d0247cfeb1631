// What the reply dispatcher and the main window call of the version-4
// cell-monitor panel: its register table only. Empty defaults, as TKmuView.
#pragma once

#include <cstdint>

#include "link/registermap.h"

namespace kelvora {

class TKmuV4View {
public:
    virtual ~TKmuV4View() = default;

    // Register table: the column of the values read (written false) or
    // written (written true, from the written echo) of the block, for the
    // registers of the transaction just ended (the map's exchange).
    virtual void ShowTable(uint16_t /*block*/, bool /*written*/, const TDeviceRegisterMap& /*map*/) {}

    // The service access code was accepted.
    virtual void ShowServiceView() {}
};

}  // namespace kelvora
