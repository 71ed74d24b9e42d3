// Hexadecimal text as the register writes it: uppercase, words low byte first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dax {

void AppendHexByte(std::string& out, uint8_t value);
// Four digits, the low byte's two first: 0x1234 -> "3412".
void AppendHexWord(std::string& out, uint16_t value);

struct HexReading {
  uint32_t value = 0;
  bool ok = false;
};

// Reads exactly the first n characters (n = 2 or 4); at the first character
// that is not a hex digit (or at the end of the text) it stops with ok false,
// keeping the value so far.
HexReading ParseHex(std::string_view text, size_t n);

HexReading HexToByte(std::string_view text);  // low 8 bits of ParseHex(text, 2)
HexReading HexToWord(std::string_view text);  // ParseHex(text, 4), bytes swapped

// The 16-bit additive sum of the bytes, wrapping.
uint16_t Checksum(std::string_view bytes);

}  // namespace dax
