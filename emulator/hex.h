// Hexadecimal text and the frame checksum as the register reads and writes
// them: uppercase out, either case in, words low byte first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dax::emu {

void PutHexByte(std::string& out, uint8_t value);
// Four digits, the low byte's two first: 0x1234 -> "3412".
void PutHexWord(std::string& out, uint16_t value);

// The first two (four) characters as a byte (word); nothing when the text is
// shorter or one of them is no hex digit. Characters after them are not read.
std::optional<uint8_t> ReadHexByte(std::string_view text);
std::optional<uint16_t> ReadHexWord(std::string_view text);

bool IsHexDigit(char c);

// The sum of the bytes as unsigned values, kept to 16 bits.
uint16_t FrameSum(std::string_view bytes);

}  // namespace dax::emu
