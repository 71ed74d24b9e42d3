// Wide (UTF-16) texts from the interface as the register's 8-bit text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/driver_state.h"

namespace dax {

// The text converted to the ANSI code page, cut to at most n characters.
std::string AnsiText(std::u16string_view text, size_t n = std::string::npos);

// Converts the text into state.AnsiCopyBuffer: length + 1 bytes, all zero but
// the converted text (cut to length, ending at its first zero character).
// A length of 0 stands for the text's own length. Valid until the next call.
const uint8_t* AnsiCopy(DriverState& state, std::u16string_view text, uint16_t length);

}  // namespace dax
