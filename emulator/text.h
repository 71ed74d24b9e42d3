// Texts inside the emulator are windows-1251 bytes, the register's own code
// page; the wire may carry cp866 and the tape is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace dax::emu {

enum class Charset {
  Oem,   // cp866, what the driver sends with its OEM conversion on
  Ansi,  // windows-1251
  Auto,  // chosen per request (or per printed line) by what the bytes look like
};

// Auto's rule: bytes that only cp866 letters use (0x80-0xAF) against bytes
// that only windows-1251 letters use (0xC0-0xDF, 0xF2-0xFF, 0xA8, 0xB8);
// the page with more of its own wins, and cp866 when neither has any.
Charset Detect(std::string_view bytes, Charset setting);

std::string ToAnsi(std::string_view bytes, Charset from);  // from is Oem or Ansi
std::string FromAnsi(std::string_view ansi, Charset to);

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace dax::emu
