// Both pages agree with ASCII below 0x80; only the upper halves are written
// out. Bytes move between the pages through Unicode, so a character the
// other page lacks cannot turn into a wrong one.
#include "emulator/code_pages.h"

#include <array>
#include <map>

namespace dax::emu {
namespace {

constexpr char32_t kNone = 0xFFFD;

// clang-format off
constexpr std::array<char32_t, 128> kAnsiHigh = {
    // 0x80
    U'Ђ', U'Ѓ', U'‚', U'ѓ', U'„', U'…', U'†', U'‡', U'€', U'‰', U'Љ', U'‹', U'Њ', U'Ќ', U'Ћ', U'Џ',
    // 0x90
    U'ђ', U'‘', U'’', U'“', U'”', U'•', U'–', U'—', kNone, U'™', U'љ', U'›', U'њ', U'ќ', U'ћ', U'џ',
    // 0xA0
    U'\u00A0', U'Ў', U'ў', U'Ј', U'¤', U'Ґ', U'¦', U'§', U'Ё', U'©', U'Є', U'«', U'¬', U'\u00AD', U'®', U'Ї',
    // 0xB0
    U'°', U'±', U'І', U'і', U'ґ', U'µ', U'¶', U'·', U'ё', U'№', U'є', U'»', U'ј', U'Ѕ', U'ѕ', U'ї',
    // 0xC0
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    // 0xD0
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    // 0xE0
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    // 0xF0
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
};

constexpr std::array<char32_t, 128> kOemHigh = {
    // 0x80
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    // 0x90
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    // 0xA0
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    // 0xB0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    // 0xC0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    // 0xD0
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    // 0xF0
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0',
};
// clang-format on

char32_t FromPage(const std::array<char32_t, 128>& high, uint8_t b) {
  return b < 0x80 ? char32_t{b} : high[b - 0x80];
}

uint8_t ToPage(const std::array<char32_t, 128>& high, char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  // Built once per page on first use.
  static const auto kReverse = [] {
    std::array<std::map<char32_t, uint8_t>, 2> maps;
    for (int i = 0; i < 128; ++i) {
      if (kAnsiHigh[i] != kNone) maps[0].emplace(kAnsiHigh[i], static_cast<uint8_t>(0x80 + i));
      maps[1].emplace(kOemHigh[i], static_cast<uint8_t>(0x80 + i));
    }
    return maps;
  }();
  const auto& map = kReverse[&high == &kAnsiHigh ? 0 : 1];
  const auto it = map.find(c);
  return it == map.end() ? uint8_t{'?'} : it->second;
}

}  // namespace

char32_t AnsiToUnicode(uint8_t ansi) {
  return FromPage(kAnsiHigh, ansi);
}
char32_t OemToUnicode(uint8_t oem) {
  return FromPage(kOemHigh, oem);
}
uint8_t UnicodeToAnsi(char32_t c) {
  return ToPage(kAnsiHigh, c);
}
uint8_t UnicodeToOem(char32_t c) {
  return ToPage(kOemHigh, c);
}
uint8_t OemToAnsi(uint8_t oem) {
  return UnicodeToAnsi(OemToUnicode(oem));
}
uint8_t AnsiToOem(uint8_t ansi) {
  return UnicodeToOem(AnsiToUnicode(ansi));
}

}  // namespace dax::emu
