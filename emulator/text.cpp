/*
 * Windows-1251 is the hub: cp866 and UTF-8 are each converted to and from it, never directly into
 * one another. The cp866 conversions swap byte for byte and keep the length, while the UTF-8 ones
 * change it. Detect settles Auto first, because ToAnsi and FromAnsi pass Auto through unchanged,
 * as they do Ansi.
 */
#include "emulator/text.h"

#include "emulator/code_pages.h"

namespace dax::emu {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

Charset Detect(std::string_view bytes, Charset setting) {
  if (setting != Charset::Auto) return setting;
  int oem = 0;
  int ansi = 0;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes 0xE0-0xF1 are letters in both pages, so they count for neither. CF F0 E8 scores ansi
    // 1, oem 0 and is taken as Ansi; E0 alone ties at zero and goes to Oem.
    if (b >= 0x80 && b <= 0xAF && b != 0xA8)
      ++oem;
    else if ((b >= 0xC0 && b <= 0xDF) || b >= 0xF2 || b == 0xA8 || b == 0xB8)
      ++ansi;
  }
  return ansi > oem ? Charset::Ansi : Charset::Oem;
}

std::string ToAnsi(std::string_view bytes, Charset from) {
  std::string out(bytes);
  if (from == Charset::Oem)
    for (char& c : out) c = static_cast<char>(OemToAnsi(static_cast<uint8_t>(c)));
  return out;
}

std::string FromAnsi(std::string_view ansi, Charset to) {
  std::string out(ansi);
  if (to == Charset::Oem)
    for (char& c : out) c = static_cast<char>(AnsiToOem(static_cast<uint8_t>(c)));
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // Cyrillic letters take two bytes each in UTF-8; the string still grows if rarer signs need
  // three.
  out.reserve(ansi.size() * 2);
  for (char c : ansi) AppendUtf8(out, AnsiToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // A stray byte or a sequence cut off by the end keeps these defaults: one '?' and one byte
    // forward, so the loop always advances.
    char32_t c = '?';
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // For D0 9F this gives (0x10 << 6) | 0x1F = 0x41F. The mask also drops the sign bits of a
      // negative char.
      c = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      c = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      len = 3;
    } else if ((b & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
      // Four-byte characters lie outside windows-1251, so the whole sequence becomes a single '?'.
      len = 4;
    }
    out.push_back(static_cast<char>(UnicodeToAnsi(c)));
    i += len;
  }
  return out;
}

}  // namespace dax::emu
