/*
 * Converts bytes and words to uppercase hex text and back, and sums bytes, keeping no state;
 * AppendHexWord and HexToWord share the low-byte-first order, so each undoes the other.
 */
#include "core/hex.h"

namespace dax {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

void AppendHexByte(std::string& out, uint8_t value) {
  out.push_back(kDigits[value >> 4]);
  out.push_back(kDigits[value & 0x0F]);
}

void AppendHexWord(std::string& out, uint16_t value) {
  AppendHexByte(out, static_cast<uint8_t>(value & 0xFF));
  AppendHexByte(out, static_cast<uint8_t>(value >> 8));
}

HexReading ParseHex(std::string_view text, size_t n) {
  HexReading result;
  for (size_t i = 0; i < n; ++i) {
    // Text that runs out counts as a bad digit, so ok stays false.
    const int digit = i < text.size() ? DigitValue(text[i]) : -1;
    if (digit < 0) return result;
    result.value = result.value * 16 + static_cast<uint32_t>(digit);
  }
  result.ok = true;
  return result;
}

HexReading HexToByte(std::string_view text) {
  HexReading r = ParseHex(text, 2);
  r.value &= 0xFF;
  return r;
}

HexReading HexToWord(std::string_view text) {
  HexReading r = ParseHex(text, 4);
  // "3412" parses as 0x3412 and swaps to 0x1234.
  r.value = ((r.value & 0xFF) << 8) | ((r.value >> 8) & 0xFF);
  return r;
}

uint16_t Checksum(std::string_view bytes) {
  uint16_t sum = 0;
  // Through unsigned char, since a signed char of 0xE0 would subtract 32 instead of adding 224.
  for (char c : bytes) sum = static_cast<uint16_t>(sum + static_cast<unsigned char>(c));
  return sum;
}

}  // namespace dax
