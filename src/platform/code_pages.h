// Text conversions between UTF-16, the ANSI code page (windows-1251) and the
// OEM code page (cp866). Characters without a mapping become '?'.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The system's headers define AnsiToOem and OemToAnsi as macros for their own
// converters. Brought in here and undone, so that every file sees the names
// below as they are, whether it includes those headers or not.
#if defined(_WIN32)
#include <windows.h>
#undef AnsiToOem
#undef OemToAnsi
#endif

namespace dax::codepage {

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);

unsigned char AnsiToOem(unsigned char ansi);
unsigned char OemToAnsi(unsigned char oem);
void AnsiToOemInPlace(std::span<unsigned char> bytes);
void OemToAnsiInPlace(std::span<unsigned char> bytes);

}  // namespace dax::codepage
