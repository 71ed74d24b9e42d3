// Text conversions between UTF-16, the ANSI code page (windows-1251) and the
// OEM code page (cp866). Characters without a mapping become '?'.
#pragma once

#include <span>
#include <string>
#include <string_view>

// windows.h defines AnsiToOem and OemToAnsi as macros for two of its own
// functions; they must not rename ours in a file that included it first.
#undef AnsiToOem
#undef OemToAnsi

namespace dax::codepage {

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);

unsigned char AnsiToOem(unsigned char ansi);
unsigned char OemToAnsi(unsigned char oem);
void AnsiToOemInPlace(std::span<unsigned char> bytes);
void OemToAnsiInPlace(std::span<unsigned char> bytes);

}  // namespace dax::codepage
