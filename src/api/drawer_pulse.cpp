/*
 * Sends one byte over the active link and pauses even after a failed write, whose code is then
 * read back from LastError.
 */
#include "api/drawer_pulse.h"

#include <span>

#include "link/exchange.h"
#include "link/link.h"

namespace dax {

int32_t DrawerPulse(DriverState& state) {
  constexpr uint8_t kPulse = 0x05;
  constexpr int kSettleMs = 100;
  state.LastError = 0;
  if (!state.LinkOpen) return state.LastError = result::kNotOpen;
  ActiveLink(state).send_only(state, {std::span(&kPulse, 1)});
  state.Pause(kSettleMs);
  return state.LastError;
}

}  // namespace dax
