/*
 * Converts wide text to the ANSI code page, cutting it before the conversion, so limits count
 * UTF-16 units of the source. AnsiText returns a string of its own, while AnsiCopy fills a buffer
 * in the driver state and returns a pointer into it, which ties its result to that state.
 */
#include "core/ansi_text.h"

#include <algorithm>
#include <cstring>

#include "platform/code_pages.h"

namespace dax {

std::string AnsiText(std::u16string_view text, size_t n) {
  std::string ansi = codepage::WideToAnsi(text.substr(0, std::min(n, text.size())));
  return ansi;
}

const uint8_t* AnsiCopy(DriverState& state, std::u16string_view text, uint16_t length) {
  const size_t size = length == 0 ? text.size() : length;
  std::string ansi = codepage::WideToAnsi(text.substr(0, std::min(size, text.size())));
  // With length 6, the text "AB", a zero and "C" is cut to "AB", and the buffer holds those two
  // bytes and five zeros.
  const size_t zero = ansi.find('\0');
  if (zero != std::string::npos) ansi.resize(zero);
  // The extra byte keeps a zero at the end even when the text fills the whole size. Assigning may
  // move the storage, which is why an earlier pointer must not be kept.
  state.AnsiCopyBuffer.assign(size + 1, 0);
  // Both bounds matter: the text may be shorter than the field, and a conversion may give more
  // bytes than there were units.
  std::memcpy(state.AnsiCopyBuffer.data(), ansi.data(), std::min(size, ansi.size()));
  return state.AnsiCopyBuffer.data();
}

}  // namespace dax
