// The cash-drawer step: the pulse byte on the open link and a 100 ms pause.
// CashDriverOpen runs it, and so do the cash operations and slip prints.
#pragma once

#include <cstdint>

#include "core/driver_state.h"

namespace dax {

// Returns and leaves in LastError 0, 177 without a link, or the write's code.
int32_t DrawerPulse(DriverState& state);

}  // namespace dax
