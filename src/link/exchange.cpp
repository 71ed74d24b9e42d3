#include "link/exchange.h"

#include <algorithm>
#include <optional>

#include "core/commands.h"
#include "core/request_frame.h"
#include "core/result_codes.h"
#include "link/link.h"

namespace dax {
namespace {

constexpr int kMaxSendings = 3;

// The register did not read the request: sending it again is always safe.
bool AskAgain(int32_t status) {
  return status == result::kChecksumError || status == result::kRegisterReceiveError;
}

// The echo sits in bytes 1 to 3 of the answer, after the password.
std::optional<AnswerEcho> EchoOf(const DriverState& state) {
  const size_t at = 1 + std::min<size_t>(state.LinkPassword.size(), 4);
  if (state.FrameLength() < at + 3) return std::nullopt;
  const uint8_t* frame = state.FrameBuffer.data();
  return AnswerEcho{frame[at], {frame[at + 1], frame[at + 2]}};
}

// once: a sending that may have reached the register is the last. Returns
// false when no sending left a byte.
bool Exchange(DriverState& state, const uint8_t* bytes, int32_t count,
              const std::optional<AnswerEcho>& echo, bool once) {
  const Link& link = ActiveLink(state);
  bool left = false;
  for (int sendings = 1;; ++sendings) {
    const Attempt attempt = link.request(state, bytes, count, echo ? &*echo : nullptr);
    if (attempt != Attempt::kNotSent) left = true;
    if (attempt == Attempt::kFailed) return left;
    if (attempt == Attempt::kAnswered && !AskAgain(state.LastError)) return left;
    if (sendings == kMaxSendings || (once && attempt != Attempt::kNotSent)) {
      state.LastError = result::kTransmitFailed;
      return left;
    }
  }
}

}  // namespace

int32_t ExecuteCommand(DriverState& state, uint32_t code, const ParamBlock& block) {
  state.LastError = result::kNotOpen;
  if (!state.LinkOpen) return result::kNotOpen;
  if (!BuildRequest(state, code, block)) return state.LastError;
  // A register that carried out the free-text command reads text, not
  // frames: the same frame sent again after a lost answer would print.
  const bool once = code == cmd::kFreeText && ActiveLink(state).resends_unanswered;
  Exchange(state, state.FrameBuffer.data(), static_cast<int32_t>(state.FrameLength()),
           EchoOf(state), once);
  return state.LastError;
}

void Transact(DriverState& state, const uint8_t* bytes, int32_t count) {
  Exchange(state, bytes, count, std::nullopt, false);
}

bool TransactFreeText(DriverState& state, const uint8_t* bytes, int32_t count) {
  return Exchange(state, bytes, count, std::nullopt, ActiveLink(state).resends_unanswered);
}

}  // namespace dax
