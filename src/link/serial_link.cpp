#include "link/serial_link.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/answer.h"
#include "core/request_frame.h"
#include "core/result_codes.h"
#include "core/trace_hooks.h"
#include "link/exchange.h"
#include "link/link.h"

namespace dax {
namespace {

using platform::kSerialFailure;
using platform::kSerialReadFailure;
constexpr uint32_t kQueueSize = 1024;
constexpr int kMaxRepeatRequests = 3;

constexpr platform::CommTimeouts kDefaultTimeouts{
    .ReadIntervalTimeout = 30,
    .ReadTotalTimeoutMultiplier = 10,
    .ReadTotalTimeoutConstant = 40000,
    .WriteTotalTimeoutMultiplier = 100,
    .WriteTotalTimeoutConstant = 5000,
};

int32_t Failure(int32_t range, uint32_t error) {
  return range | static_cast<int32_t>(error);
}

void Trace(const DriverState& state, TraceDirection direction, const uint8_t* bytes, size_t n) {
  if (state.Trace && n > 0) state.Trace(direction, std::span<const uint8_t>(bytes, n));
  trace::ToFile(state, "serial", direction, bytes, n);
}

// The set-up steps of an open, stopping at the first that fails.
uint32_t SetUpPort(DriverState& state, const std::string& name) {
  platform::SerialPort& port = state.Port;
  if (const uint32_t e = port.Open(name)) return e;
  if (const uint32_t e = port.Setup(kQueueSize, kQueueSize)) return e;
  platform::PortControl dcb = state.PortControl;
  if (const uint32_t e = platform::BuildCommDCB(state.CommSettings, dcb)) return e;
  // Only the line settings of the text count; the line discipline is fixed.
  dcb.Flags = platform::kRegisterLineFlags;
  state.PortControl = dcb;
  if (const uint32_t e = port.SetState(state.PortControl)) return e;
  return port.SetTimeouts(kDefaultTimeouts);
}

}  // namespace

bool SerialOpen(DriverState& state, const std::string& name) {
  state.LastError = result::kAlreadyOpen;
  if (state.LinkOpen) return false;
  if (const uint32_t error = SetUpPort(state, name)) {
    state.LastError = Failure(kSerialFailure, error);
    state.Port.ClearError();
    if (state.Port.IsOpen()) state.Port.Close();
    return false;
  }
  state.LastError = 0;
  state.LinkOpen = true;
  return true;
}

bool SerialClose(DriverState& state) {
  state.LastError = 0;
  if (!state.Port.IsOpen()) {
    state.LastError = result::kNotOpen;
    return false;
  }
  if (const uint32_t error = state.Port.Close()) {
    state.LastError = Failure(kSerialFailure, error);
    state.Port.ClearError();
    // The system releases the descriptor even when close reports an error;
    // a link left marked open could never be closed or reopened.
    state.LinkOpen = state.Port.IsOpen();
    return false;
  }
  state.LinkOpen = false;
  return true;
}

int32_t SerialWrite(DriverState& state, const uint8_t* bytes, int32_t count) {
  platform::SerialPort& port = state.Port;
  port.ClearError();
  port.Purge(platform::kPurgeTxAbort | platform::kPurgeTxClear);
  port.Purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
  state.LastError = 0;
  int32_t written = 0;
  for (; written < count; ++written) {
    const platform::IoResult r = port.Write(bytes + written, 1);
    if (r.error != 0) {
      state.LastError = Failure(kSerialFailure, r.error);
      port.ClearError();
      break;
    }
    if (r.transferred == 0) {
      state.LastError = kWriteTimeoutCode;
      break;
    }
  }
  Trace(state, TraceDirection::Out, bytes, static_cast<size_t>(written));
  return written;
}

int32_t SerialReadFrame(DriverState& state, uint8_t* buffer, size_t capacity) {
  platform::SerialPort& port = state.Port;
  port.ClearError();
  state.LastError = 0;
  size_t n = 0;
  for (;;) {
    if (n >= capacity) {
      state.LastError = result::kBadAnswerStructure;
      break;
    }
    const platform::IoResult r = port.Read(buffer + n, 1);
    if (r.error != 0) {
      state.LastError = Failure(kSerialReadFailure, r.error);
      port.ClearError();
      break;
    }
    if (r.transferred == 0) {
      state.LastError = kReadTimeoutCode;
      break;
    }
    ++n;
    if (n >= 6 && buffer[n - 5] == kETX) break;
  }
  buffer[n] = 0;
  Trace(state, TraceDirection::In, buffer, n);
  return static_cast<int32_t>(n);
}

int32_t SerialReadCount(DriverState& state, uint8_t* buffer, int32_t count, size_t capacity) {
  platform::SerialPort& port = state.Port;
  port.ClearError();
  state.LastError = 0;
  const size_t wanted = count > 0 ? std::min(static_cast<size_t>(count), capacity) : 0;
  size_t n = 0;
  while (n < wanted) {
    const platform::IoResult r = port.Read(buffer + n, wanted - n);
    if (r.error != 0) {
      state.LastError = Failure(kSerialReadFailure, r.error);
      port.ClearError();
      n += r.transferred;
      break;
    }
    if (r.transferred == 0) {
      state.LastError = kReadTimeoutCode;
      break;
    }
    n += r.transferred;
  }
  buffer[n] = 0;
  Trace(state, TraceDirection::In, buffer, n);
  return static_cast<int32_t>(n);
}

int32_t SerialSetTimeoutConstants(DriverState& state, uint32_t read_ms, uint32_t write_ms) {
  if (!state.LinkOpen) return state.LastError = result::kNotOpen;
  platform::CommTimeouts timeouts;
  uint32_t error = state.Port.GetTimeouts(timeouts);
  if (error == 0) {
    if (read_ms != 0) timeouts.ReadTotalTimeoutConstant = read_ms;
    if (write_ms != 0) timeouts.WriteTotalTimeoutConstant = write_ms;
    error = state.Port.SetTimeouts(timeouts);
  }
  return state.LastError = error != 0 ? Failure(kSerialFailure, error) : 0;
}

int32_t SerialSetDsrFlow(DriverState& state, bool on) {
  if (on)
    state.PortControl.Flags |= platform::kFlagOutxDsrFlow;
  else
    state.PortControl.Flags &= ~platform::kFlagOutxDsrFlow;
  const uint32_t error = state.Port.SetState(state.PortControl);
  return error != 0 ? Failure(kSerialFailure, error) : 0;
}

namespace {

void ClearAnswer(DriverState& state) {
  state.AnswerBuffer.fill(0);
  state.AnswerLength = 0;
  AnswerReplaced(state);
}

// An answer dropped for its command code alone. Its packet identifier is the
// request's, and only the identifier is sure to be echoed: when no better
// answer comes, it is the request's.
struct DroppedAnswer {
  bool kept = false;
  uint16_t length = 0;
  std::array<uint8_t, kAnswerCapacity + 1> bytes{};

  void Keep(const DriverState& state) {
    kept = true;
    length = state.AnswerLength;
    bytes = state.AnswerBuffer;
  }
  void Restore(DriverState& state) const {
    state.AnswerLength = length;
    state.AnswerBuffer = bytes;
    AnswerReplaced(state);
  }
};

// A late answer is dropped, and so are its bytes from what the answer buffer
// has left to give: the reading keeps the per-byte rule and its worst case
// of one buffer's worth of bytes, however many late answers come first. A
// status 4 or 34 is never taken for late: the register did not read the
// request, so its echo proves nothing. When the wait or the budget runs out,
// the request's own answer did not come in time: a read time-out, unless an
// answer with the request's identifier was dropped on the way.
Attempt ReceiveAnswer(DriverState& state, const AnswerEcho* echo) {
  size_t room = kAnswerCapacity;
  DroppedAnswer dropped;
  for (int repeats = 0;;) {
    ClearAnswer(state);
    state.AnswerLength =
        static_cast<uint16_t>(SerialReadFrame(state, state.AnswerBuffer.data(), room));
    AnswerReplaced(state);
    if (state.LastError != 0) {
      const bool budget_spent =
          room < kAnswerCapacity && state.LastError == result::kBadAnswerStructure;
      if (state.LastError != kReadTimeoutCode && !budget_spent) return Attempt::kFailed;
      if (!dropped.kept) {
        state.LastError = kReadTimeoutCode;
        return Attempt::kFailed;
      }
      dropped.Restore(state);
      state.LastError = AnswerStatus(state);
      return Attempt::kAnswered;
    }
    if (CheckAnswer(state)) {
      const int32_t status = AnswerStatus(state);
      if (echo && status != 4 && status != 34 && !echo->MatchedBy(state)) {
        // Only a refusal may come back under another code. A success under
        // another code is an earlier command's whose identifier came round
        // again: never taken for this one's, which may not have been done.
        if (state.AnswerBuffer[1] == echo->packet_id && status != 0) dropped.Keep(state);
        room -= std::min<size_t>(room, state.AnswerLength);
        continue;
      }
      state.LastError = status;
      return Attempt::kAnswered;
    }
    if (repeats == kMaxRepeatRequests) {
      state.LastError = result::kReceiveFailed;
      return Attempt::kFailed;
    }
    SerialWrite(state, &kNAK, 1);
    ++repeats;
  }
}

bool Open(DriverState& state, const LinkTarget& target) {
  return SerialOpen(state, target.name);
}

int32_t Close(DriverState& state) {
  SerialClose(state);
  return state.LastError;
}

Attempt Request(DriverState& state, const uint8_t* bytes, int32_t count, const AnswerEcho* echo) {
  if (SerialWrite(state, bytes, count) < count) {
    state.LastError = result::kTransmitFailed;
    return Attempt::kFailed;
  }
  return ReceiveAnswer(state, echo);
}

// One write per part, stopping at the first that does not go out whole.
int32_t SendOnly(DriverState& state, ByteParts parts) {
  for (const auto part : parts) {
    const auto count = static_cast<int32_t>(part.size());
    if (SerialWrite(state, part.data(), count) < count) return state.LastError;
  }
  return state.LastError = 0;
}

constexpr Link kSerial{
    .open = Open,
    .close = Close,
    .request = Request,
    .send_only = SendOnly,
    .set_timeouts = SerialSetTimeoutConstants,
    .raw_write = SerialWrite,
    .raw_read = SerialReadCount,
    .set_dsr_flow = SerialSetDsrFlow,
    // An unanswered request is asked again with NAK, not sent again.
    .resends_unanswered = false,
};

}  // namespace

const Link& SerialLink() {
  return kSerial;
}

}  // namespace dax
