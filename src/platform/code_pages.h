// Text conversions between UTF-16, the ANSI code page (windows-1251) and the
// OEM code page (cp866). Characters without a mapping become '?'.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dax::codepage {

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);

unsigned char AnsiToOem(unsigned char ansi);
unsigned char OemToAnsi(unsigned char oem);
void AnsiToOemInPlace(std::span<unsigned char> bytes);
void OemToAnsiInPlace(std::span<unsigned char> bytes);

}  // namespace dax::codepage
