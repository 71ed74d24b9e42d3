#include "core/exchange.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/answer.h"
#include "core/request_frame.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"

namespace dax {
namespace {

constexpr int kMaxSendings = 3;
constexpr int kMaxRepeatRequests = 3;
constexpr int kMaxTcpAttempts = 3;

bool AskAgain(int32_t status) {
  return status == 4 || status == 34;
}

// What an answer to a command frame echoes: the packet identifier and the
// two hex digits of the command code, bytes 1 to 3 of the answer.
struct AnswerEcho {
  uint8_t packet_id = 0;
  uint8_t code[2] = {0, 0};
};

std::optional<AnswerEcho> EchoOf(const DriverState& state) {
  const size_t at = 1 + std::min<size_t>(state.LinkPassword.size(), 4);
  if (state.FrameLength() < at + 3) return std::nullopt;
  const uint8_t* frame = state.FrameBuffer.data();
  return AnswerEcho{frame[at], {frame[at + 1], frame[at + 2]}};
}

bool Answers(const DriverState& state, const AnswerEcho& echo) {
  const auto& a = state.AnswerBuffer;
  const auto same_digit = [](uint8_t x, uint8_t y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  };
  return a[1] == echo.packet_id && same_digit(a[2], echo.code[0]) && same_digit(a[3], echo.code[1]);
}

void ClearAnswer(DriverState& state) {
  state.AnswerBuffer.fill(0);
  state.AnswerLength = 0;
}

// A late answer is dropped, and so are its bytes from what the answer buffer
// has left to give: the reading keeps the per-byte rule and its worst case
// of one buffer's worth of bytes, however many late answers come first. A
// status 4 or 34 is never taken for late: the register did not read the
// request, so its echo proves nothing, and sending again is always safe.
int32_t ReceiveAnswer(DriverState& state, const std::optional<AnswerEcho>& echo) {
  size_t room = kAnswerCapacity;
  for (int repeats = 0;;) {
    ClearAnswer(state);
    state.AnswerLength =
        static_cast<uint16_t>(SerialReadFrame(state, state.AnswerBuffer.data(), room));
    if (state.LastError != 0) return state.LastError;
    if (CheckAnswer(state)) {
      const int32_t status = AnswerStatus(state);
      if (echo && !AskAgain(status) && !Answers(state, *echo)) {
        room -= std::min<size_t>(room, state.AnswerLength);
        continue;
      }
      return state.LastError = status;
    }
    if (repeats == kMaxRepeatRequests) return state.LastError = kReceiveFailed;
    SerialWrite(state, &kNAK, 1);
    ++repeats;
  }
}

void SerialTransact(DriverState& state, const uint8_t* bytes, int32_t count,
                    const std::optional<AnswerEcho>& echo) {
  for (int sendings = 1;; ++sendings) {
    if (SerialWrite(state, bytes, count) < count) {
      state.LastError = kTransmitFailed;
      return;
    }
    if (!AskAgain(ReceiveAnswer(state, echo))) return;
    if (sendings == kMaxSendings) {
      state.LastError = kTransmitFailed;
      return;
    }
  }
}

// Every attempt is a connection of its own, so no answer of an earlier
// request can arrive on it.
void TcpTransact(DriverState& state, const uint8_t* bytes, int32_t count, int max_attempts) {
  for (int attempts = 1;; ++attempts) {
    ClearAnswer(state);
    if (TcpExchange(state, bytes, count, kTcpSend | kTcpReceive) == 0 && CheckAnswer(state)) {
      state.LastError = AnswerStatus(state);
      if (!AskAgain(state.LastError)) return;
    }
    if (attempts == max_attempts) {
      state.LastError = kTransmitFailed;
      return;
    }
  }
}

}  // namespace

int32_t ExecuteCommand(DriverState& state, uint32_t code, const ParamBlock& block) {
  state.LastError = kNoLink;
  if (!state.LinkOpen) return kNoLink;
  if (!BuildRequest(state, code, block)) return state.LastError;
  const auto count = static_cast<int32_t>(state.FrameLength());
  if (state.TcpMode)
    TcpTransact(state, state.FrameBuffer.data(), count, kMaxTcpAttempts);
  else
    SerialTransact(state, state.FrameBuffer.data(), count, EchoOf(state));
  return state.LastError;
}

void Transact(DriverState& state, const uint8_t* bytes, int32_t count) {
  if (state.TcpMode)
    TcpTransact(state, bytes, count, kMaxTcpAttempts);
  else
    SerialTransact(state, bytes, count, std::nullopt);
}

void TransactFreeText(DriverState& state, const uint8_t* bytes, int32_t count) {
  if (state.TcpMode)
    TcpTransact(state, bytes, count, 1);
  else
    SerialTransact(state, bytes, count, std::nullopt);
}

}  // namespace dax
