#include "link/tcp_link.h"

#include <chrono>
#include <span>
#include <vector>

#include "core/answer.h"
#include "core/request_frame.h"
#include "core/result_codes.h"
#include "core/trace_hooks.h"
#include "link/link.h"
#include "platform/system_error_codes.h"
#include "platform/tcp_socket.h"

namespace dax {
namespace {

platform::Deadline DeadlineAfter(int ms) {
  return ms > 0 ? platform::Deadline::After(std::chrono::milliseconds(ms))
                : platform::Deadline::Never();
}

void Trace(const DriverState& state, TraceDirection direction, const uint8_t* bytes, size_t n) {
  if (state.Trace && n > 0) state.Trace(direction, std::span<const uint8_t>(bytes, n));
  trace::ToFile(state, "tcp", direction, bytes, n);
}

bool FrameEnded(const uint8_t* bytes, size_t n) {
  return n >= 5 && bytes[n - 5] == kETX;
}

int32_t ReceiveAnswer(DriverState& state, platform::TcpSocket& socket,
                      const platform::Deadline& deadline) {
  uint8_t* const buffer = state.AnswerBuffer.data();
  size_t n = 0;
  int32_t code = 0;
  for (;;) {
    if (n >= kAnswerCapacity) {
      code = result::kBadAnswerStructure;
      break;
    }
    const platform::ReceiveResult r = socket.Receive(buffer + n, kAnswerCapacity - n, deadline);
    if (r.error != 0) {
      code = static_cast<int32_t>(r.error);
      break;
    }
    if (r.closed) {
      code = platform::kWsaConnectionReset;  // closed before the frame end
      break;
    }
    n += r.received;
    if (FrameEnded(buffer, n)) break;
  }
  state.AnswerLength = static_cast<uint16_t>(n);
  AnswerReplaced(state);
  Trace(state, TraceDirection::In, buffer, n);
  return code;
}

// left tells whether any byte of the request may have reached the peer:
// false when no connection came about or the system took none of them.
int32_t Exchange(DriverState& state, const uint8_t* bytes, int32_t count, uint8_t mode,
                 bool& left) {
  left = false;
  const uint32_t address = ResolveHost(state, state.ServerHost);
  if (address == kAddressNone) return platform::kWsaHostNotFound;  // no connect is tried
  platform::TcpSocket socket;
  if (const uint32_t e =
          socket.Connect(address, state.ServerPort, DeadlineAfter(state.TcpConnectTimeoutMs)))
    return static_cast<int32_t>(e);
  const trace::TcpConnectionMark traced(state);
  const platform::Deadline deadline = DeadlineAfter(state.TcpReceiveTimeoutMs);
  if ((mode & kTcpSend) != 0) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    size_t sent = 0;
    const uint32_t e = socket.Send(bytes, n, deadline, &sent);
    left = sent > 0;
    Trace(state, TraceDirection::Out, bytes, e == 0 ? n : 0);
    if (e != 0) return static_cast<int32_t>(e);
  }
  if ((mode & kTcpReceive) != 0) return ReceiveAnswer(state, socket, deadline);
  return 0;
}

}  // namespace

uint32_t ResolveHost(const DriverState& state, const std::string& host) {
  const uint32_t dotted = platform::ParseIPv4(host);
  if (dotted != kAddressNone) return dotted;
  return state.Resolver ? state.Resolver(host) : platform::LookUpIPv4(host);
}

int32_t TcpExchange(DriverState& state, const uint8_t* bytes, int32_t count, uint8_t mode) {
  bool left = false;
  return state.LastError = Exchange(state, bytes, count, mode, left);
}

namespace {

bool Open(DriverState& state, const LinkTarget& target) {
  state.TcpMode = true;
  state.LinkOpen = true;
  state.ServerHost = target.name;
  state.ServerPort = target.port;
  state.LastError = 0;
  return true;
}

// Nothing is held between exchanges, so closing only forgets the link.
int32_t Close(DriverState& state) {
  state.TcpMode = false;
  state.LinkOpen = false;
  return state.LastError = 0;
}

// Every sending is a connection of its own, so no answer of an earlier
// request can arrive on it and the echo is not needed.
Attempt Request(DriverState& state, const uint8_t* bytes, int32_t count, const AnswerEcho*) {
  state.AnswerBuffer.fill(0);
  state.AnswerLength = 0;
  AnswerReplaced(state);
  bool left = false;
  state.LastError = Exchange(state, bytes, count, kTcpSend | kTcpReceive, left);
  if (state.LastError != 0 || !CheckAnswer(state))
    return left ? Attempt::kRetry : Attempt::kNotSent;
  state.LastError = AnswerStatus(state);
  return Attempt::kAnswered;
}

// All parts in one send-only connection.
int32_t SendOnly(DriverState& state, ByteParts parts) {
  std::vector<uint8_t> all;
  for (const auto part : parts) all.insert(all.end(), part.begin(), part.end());
  return TcpExchange(state, all.data(), static_cast<int32_t>(all.size()), kTcpSend);
}

constexpr Link kTcp{
    .open = Open,
    .close = Close,
    .request = Request,
    .send_only = SendOnly,
    .set_timeouts = nullptr,
    .raw_write = nullptr,
    .raw_read = nullptr,
    .set_dsr_flow = nullptr,
    // A lost answer is one more connection with the same bytes.
    .resends_unanswered = true,
};

}  // namespace

const Link& TcpLink() {
  return kTcp;
}

}  // namespace dax
