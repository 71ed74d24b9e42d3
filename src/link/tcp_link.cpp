// Placeholder until the TCP link lands.
#include "link/tcp_link.h"

namespace dax {

uint32_t ResolveHost(const DriverState&, const std::string&) { return kAddressNone; }
int32_t TcpExchange(DriverState& state, const uint8_t*, int32_t, uint8_t) {
  return state.LastError = 10061;
}

}  // namespace dax
