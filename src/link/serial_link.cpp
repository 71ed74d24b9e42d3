// Placeholder until the serial link lands.
#include "link/serial_link.h"

namespace dax {

bool SerialOpen(DriverState& state, const std::string&) {
  state.LastError = 0xF002;
  return false;
}
bool SerialClose(DriverState& state) {
  state.LastError = 177;
  return false;
}
int32_t SerialWrite(DriverState& state, const uint8_t*, int32_t) {
  state.LastError = 0xF006;
  return 0;
}
int32_t SerialReadFrame(DriverState& state, uint8_t* buffer, size_t) {
  buffer[0] = 0;
  state.LastError = 0xF806;
  return 0;
}
int32_t SerialReadCount(DriverState& state, uint8_t* buffer, int32_t, size_t) {
  buffer[0] = 0;
  state.LastError = 0xF806;
  return 0;
}
int32_t SerialSetTimeoutConstants(DriverState&, uint32_t, uint32_t) { return 0xF006; }
int32_t SerialSetDsrFlow(DriverState&, bool) { return 0xF006; }

}  // namespace dax
