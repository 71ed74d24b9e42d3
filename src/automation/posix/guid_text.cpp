/*
 * Converts a GUID to its braced hexadecimal text and back. Writing uses upper-case digits and
 * parsing accepts either case, so written text parses to the same value.
 */
#include "automation/guid_text.h"

#include <cstdio>

namespace dax::automation {

std::string GuidText(const GUID& g) {
  // 38 characters and the terminating NUL.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
  // X stands for a hex digit; every other character must match exactly.
  static constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != kShape.size()) return std::nullopt;
  uint8_t bytes[16];
  int count = 0;
  int high = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (kShape[i] != 'X') {
      if (c != kShape[i]) return std::nullopt;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      // Two digits make one byte: "6F" gives 6 << 4 | 15 = 111. The shape has 32 digits, which
      // fill the 16 bytes exactly.
      bytes[count++] = static_cast<uint8_t>(high << 4 | digit);
      high = -1;
    }
  }
  GUID g{};
  // The text puts the highest digits first, so shifts build the number whatever the machine's byte
  // order.
  g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace dax::automation
