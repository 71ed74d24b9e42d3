// The register's two code pages, windows-1251 and cp866, as Unicode tables
// of the register's own. Characters a page lacks become '?'.
#pragma once

#include <cstdint>

namespace dax::emu {

char32_t AnsiToUnicode(uint8_t ansi);  // U+FFFD for the one byte 1251 leaves empty
char32_t OemToUnicode(uint8_t oem);
uint8_t UnicodeToAnsi(char32_t c);
uint8_t UnicodeToOem(char32_t c);

uint8_t OemToAnsi(uint8_t oem);
uint8_t AnsiToOem(uint8_t ansi);

}  // namespace dax::emu
