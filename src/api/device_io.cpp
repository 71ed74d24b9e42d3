/*
 * Checks byte lengths and turns caller text into ANSI bytes for the device methods, which call
 * CheckLength before narrowing a length to the 16 bits AnsiBytes takes.
 */
#include "api/device_io.h"

#include "api/method_guard.h"
#include "core/ansi_text.h"
#include "link/link.h"

namespace dax {

bool CheckLength(DriverState& state, LONG length) {
  if (length >= 0 && length <= kMaxLength) return true;
  state.LastError = kBadLength;
  return false;
}

// Length 0 means the text's own length. This constructor sets text_, so only a default-constructed
// object reaches NoReference.
FreeFieldText::FreeFieldText(DriverState& state, BSTR text)
    : text_(reinterpret_cast<const char*>(AnsiCopy(state, Arg(text), 0))) {}

void FreeFieldText::AppendTo(ParamBlock& block) const {
  if (text_)
    block.TextReference(*text_);
  else
    block.NoReference();
}

std::span<uint8_t> AnsiBytes(DriverState& state, BSTR text, uint16_t length) {
  AnsiCopy(state, Arg(text), length);
  // AnsiCopy reads a length of 0 as the text's own; the caller asked for none.
  return std::span(state.AnsiCopyBuffer).first(length);
}

bool WriteWithoutAnswer(DriverState& state, std::span<const uint8_t> bytes) {
  return ActiveLink(state).send_only(state, {bytes}) == 0;
}

}  // namespace dax
