/*
 * Reads and writes bytes and words as hexadecimal text and sums the bytes of a frame. Both readers
 * go through PairAt, which checks length and digits, so malformed text comes back as nullopt.
 */
#include "emulator/hex.h"

namespace dax::emu {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Doubles as the test for a non-digit in PairAt and IsHexDigit.
  return -1;
}

std::optional<uint8_t> PairAt(std::string_view text, size_t at) {
  if (text.size() < at + 2) return std::nullopt;
  const int high = DigitValue(text[at]);
  const int low = DigitValue(text[at + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<uint8_t>(high * 16 + low);
}

}  // namespace

void PutHexByte(std::string& out, uint8_t value) {
  out.push_back(kDigits[value >> 4]);
  out.push_back(kDigits[value & 0x0F]);
}

void PutHexWord(std::string& out, uint16_t value) {
  PutHexByte(out, static_cast<uint8_t>(value & 0xFF));
  PutHexByte(out, static_cast<uint8_t>(value >> 8));
}

std::optional<uint8_t> ReadHexByte(std::string_view text) {
  return PairAt(text, 0);
}

std::optional<uint16_t> ReadHexWord(std::string_view text) {
  const std::optional<uint8_t> low = PairAt(text, 0);
  const std::optional<uint8_t> high = PairAt(text, 2);
  if (!low || !high) return std::nullopt;
  // "3412" gives low 0x34 and high 0x12, so the word is 0x1234.
  return static_cast<uint16_t>(*high << 8 | *low);
}

bool IsHexDigit(char c) {
  return DigitValue(c) >= 0;
}

uint16_t FrameSum(std::string_view bytes) {
  uint16_t sum = 0;
  // char may be signed: without the cast a byte of 0xC0 would add -64 instead of 192.
  for (char c : bytes) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
  return sum;
}

}  // namespace dax::emu
