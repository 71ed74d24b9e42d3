#include "core/exchange.h"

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

void ClearAnswer(DriverState& state) {
  state.AnswerBuffer.fill(0);
  state.AnswerLength = 0;
}

int32_t ReceiveAnswer(DriverState& state) {
  for (int repeats = 0;; ++repeats) {
    ClearAnswer(state);
    state.AnswerLength =
        static_cast<uint16_t>(SerialReadFrame(state, state.AnswerBuffer.data(), kAnswerCapacity));
    if (state.LastError != 0) return state.LastError;
    if (CheckAnswer(state)) return state.LastError = AnswerStatus(state);
    if (repeats == kMaxRepeatRequests) return state.LastError = kReceiveFailed;
    SerialWrite(state, &kNAK, 1);
  }
}

void SerialTransact(DriverState& state, const uint8_t* bytes, int32_t count) {
  for (int sendings = 1;; ++sendings) {
    if (SerialWrite(state, bytes, count) < count) {
      state.LastError = kTransmitFailed;
      return;
    }
    if (!AskAgain(ReceiveAnswer(state))) return;
    if (sendings == kMaxSendings) {
      state.LastError = kTransmitFailed;
      return;
    }
  }
}

void TcpTransact(DriverState& state, const uint8_t* bytes, int32_t count) {
  for (int attempts = 1;; ++attempts) {
    ClearAnswer(state);
    if (TcpExchange(state, bytes, count, kTcpSend | kTcpReceive) == 0 && CheckAnswer(state)) {
      state.LastError = AnswerStatus(state);
      if (!AskAgain(state.LastError)) return;
    }
    if (attempts == kMaxTcpAttempts) {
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
  Transact(state, state.FrameBuffer.data(), static_cast<int32_t>(state.FrameLength()));
  return state.LastError;
}

void Transact(DriverState& state, const uint8_t* bytes, int32_t count) {
  if (state.TcpMode)
    TcpTransact(state, bytes, count);
  else
    SerialTransact(state, bytes, count);
}

}  // namespace dax
