#include "api/drawer_pulse.h"

#include "core/exchange.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"

namespace dax {

int32_t DrawerPulse(DriverState& state) {
  constexpr uint8_t kPulse = 0x05;
  constexpr int kSettleMs = 100;
  state.LastError = 0;
  if (!state.LinkOpen) return state.LastError = kNoLink;
  if (state.TcpMode)
    TcpExchange(state, &kPulse, 1, kTcpSend);
  else
    SerialWrite(state, &kPulse, 1);
  state.Pause(kSettleMs);
  return state.LastError;
}

}  // namespace dax
