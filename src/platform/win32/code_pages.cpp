// The register's code pages through the system's converters. The pages are
// named, not taken from the system's locale: the register speaks windows-1251
// and cp866 whatever language the PC is set up in. Characters a page lacks
// become '?', never a look-alike.
#include "platform/code_pages.h"

#include <windows.h>
// Here windows.h comes after our header: its macros would rename what this
// file defines.
#undef AnsiToOem
#undef OemToAnsi

#include <array>

namespace dax::codepage {
namespace {

constexpr UINT kAnsiPage = 1251;
constexpr UINT kOemPage = 866;

std::string WideToPage(UINT page, std::u16string_view text) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  const int size =
      WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, "?", &lossy);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, "?", &lossy);
  return out;
}

std::u16string PageToWide(UINT page, std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(page, 0, text.data(), length, nullptr, 0);
  std::u16string out(static_cast<size_t>(size > 0 ? size : 0), u'\0');
  if (size > 0)
    MultiByteToWideChar(page, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()), size);
  return out;
}

// Byte-to-byte tables between the two pages, built once through UTF-16.
using ByteTable = std::array<unsigned char, 256>;

ByteTable Between(UINT from, UINT to) {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const std::string converted = WideToPage(to, PageToWide(from, std::string_view(&byte, 1)));
    table[b] = converted.size() == 1 ? static_cast<unsigned char>(converted[0]) : '?';
  }
  return table;
}

const ByteTable& AnsiToOemTable() {
  static const ByteTable table = Between(kAnsiPage, kOemPage);
  return table;
}

const ByteTable& OemToAnsiTable() {
  static const ByteTable table = Between(kOemPage, kAnsiPage);
  return table;
}

}  // namespace

std::string WideToAnsi(std::u16string_view text) {
  return WideToPage(kAnsiPage, text);
}

std::u16string AnsiToWide(std::string_view text) {
  return PageToWide(kAnsiPage, text);
}

unsigned char AnsiToOem(unsigned char ansi) {
  return AnsiToOemTable()[ansi];
}

unsigned char OemToAnsi(unsigned char oem) {
  return OemToAnsiTable()[oem];
}

void AnsiToOemInPlace(std::span<unsigned char> bytes) {
  for (auto& b : bytes) b = AnsiToOemTable()[b];
}

void OemToAnsiInPlace(std::span<unsigned char> bytes) {
  for (auto& b : bytes) b = OemToAnsiTable()[b];
}

}  // namespace dax::codepage
