/*
 * Keeps the two TCP waits in the shared driver state, reading and writing them as a pair under the
 * driver mutex.
 */
#include "link/tcp_timeouts.h"

#include "core/driver_lock.h"
#include "core/driver_state.h"
#include "platform/system_error_codes.h"

extern "C" int DaxSetTcpTimeouts(int connect_ms, int answer_ms) {
  // Refused before the lock, with both waits untouched; the link would take 0 or less as no limit.
  if (connect_ms < 1 || answer_ms < 1) return dax::platform::kErrorInvalidParameter;
  const dax::DriverLock lock(dax::DriverMutex());
  dax::DriverState& state = dax::Driver();
  state.TcpConnectTimeoutMs = connect_ms;
  state.TcpReceiveTimeoutMs = answer_ms;
  return 0;
}

extern "C" void DaxGetTcpTimeouts(int* connect_ms, int* answer_ms) {
  const dax::DriverLock lock(dax::DriverMutex());
  const dax::DriverState& state = dax::Driver();
  if (connect_ms != nullptr) *connect_ms = state.TcpConnectTimeoutMs;
  if (answer_ms != nullptr) *answer_ms = state.TcpReceiveTimeoutMs;
}
