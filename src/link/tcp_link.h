// The TCP link: one fresh IPv4 connection to ServerHost:ServerPort per
// exchange. Codes are the Windows Sockets numbers (10061 refused, 10060
// timed out, 10054 reset, 11001 host not found, ...), never OR-ed, and 164
// for an answer that fills AnswerBuffer without a frame end.
#pragma once

#include <cstdint>
#include <string>

#include "core/driver_state.h"

namespace dax {

inline constexpr uint8_t kTcpSend = 2;
inline constexpr uint8_t kTcpReceive = 1;
inline constexpr uint32_t kAddressNone = 0xFFFFFFFF;

// A dotted address is used as it stands; a name goes to state.Resolver.
uint32_t ResolveHost(const DriverState& state, const std::string& host);

// Connects, sends the bytes (mode bit 2), receives an answer into
// AnswerBuffer and AnswerLength (mode bit 1) until a segment leaves the end
// byte and four more bytes last, and closes. The connect waits at most
// TcpConnectTimeoutMs; sending and receiving together at most
// TcpReceiveTimeoutMs (either <= 0: no limit). Returns and leaves in
// LastError 0 or a failure code.
int32_t TcpExchange(DriverState& state, const uint8_t* bytes, int32_t count, uint8_t mode);

}  // namespace dax
