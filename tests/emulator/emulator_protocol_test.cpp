// The register's own protocol pieces: hex text, the frame sum, its code
// pages and its command list.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "emulator/code_pages.h"
#include "emulator/commands.h"
#include "emulator/hex.h"
#include "emulator/text.h"

namespace dax::emu {
namespace {

TEST(EmulatorHexTest, ReadsBothCasesAndWordsLowByteFirst) {
  struct Case {
    const char* text;
    std::optional<uint8_t> byte;
    std::optional<uint16_t> word;
  };
  // The byte reader takes the first two characters and ignores the rest, so "12 4" still gives
  // 0x12, while the word reader needs four digits and stops at the space. A word's first pair is
  // its low byte: "a0B1" is 0xA0 + 0xB1 * 256 = 0xB1A0.
  const Case cases[] = {
      {"0A", 0x0A, std::nullopt},
      {"ff", 0xFF, std::nullopt},
      {"3412", 0x34, 0x1234},
      {"a0B1", 0xA0, 0xB1A0},
      {"0G", std::nullopt, std::nullopt},
      {"1", std::nullopt, std::nullopt},
      {"12 4", 0x12, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadHexByte(c.text), c.byte) << c.text;
    EXPECT_EQ(ReadHexWord(c.text), c.word) << c.text;
  }
  // The writers append to what is already there, in upper case and with leading zeros: "0A", then
  // 0x1234 as "3412", then 0xFF00 as "00FF".
  std::string out;
  PutHexByte(out, 0x0A);
  PutHexWord(out, 0x1234);
  PutHexWord(out, 0xFF00);
  EXPECT_EQ(out, "0A341200FF");
}

TEST(EmulatorHexTest, FrameSumCountsBytesUnsignedAndWraps) {
  EXPECT_EQ(FrameSum(""), 0);
  EXPECT_EQ(FrameSum("\x02\x03"), 5);
  // 255 + 128 = 383 = 0x17F. Adding plain chars where char is signed would count these bytes as -1
  // and -128.
  EXPECT_EQ(FrameSum("\xFF\x80"), 0x17F);
  // 300 * 255 = 76500, which passes 16 bits and wraps to 76500 - 65536 = 10964.
  EXPECT_EQ(FrameSum(std::string(300, '\xFF')), (300 * 0xFF) & 0xFFFF);
}

TEST(EmulatorCodePageTest, LettersMatchInBothPagesAndUnicode) {
  struct Case {
    uint8_t oem;
    uint8_t ansi;
    const char* utf8;
  };
  const Case cases[] = {
      {0x80, 0xC0, "А"}, {0x9F, 0xDF, "Я"}, {0xA0, 0xE0, "а"},      {0xAF, 0xEF, "п"},
      {0xE0, 0xF0, "р"}, {0xEF, 0xFF, "я"}, {0xF0, 0xA8, "Ё"},      {0xF1, 0xB8, "ё"},
      {0xFC, 0xB9, "№"}, {0xF8, 0xB0, "°"}, {0xFF, 0xA0, "\u00A0"}, {0x41, 0x41, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(OemToAnsi(c.oem), c.ansi);
    EXPECT_EQ(AnsiToOem(c.ansi), c.oem);
    EXPECT_EQ(AnsiToUtf8(std::string(1, static_cast<char>(c.ansi))), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), std::string(1, static_cast<char>(c.ansi)));
  }
  // Every Russian letter survives the way out to cp866 and back.
  const std::string all =
      "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
      "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  const std::string ansi = Utf8ToAnsi(all);
  ASSERT_EQ(ansi.size(), 66u);
  // A replaced letter would still take one byte, so the size check above cannot notice it.
  EXPECT_EQ(ansi.find('?'), std::string::npos);
  EXPECT_EQ(AnsiToUtf8(ToAnsi(FromAnsi(ansi, Charset::Oem), Charset::Oem)), all);
}

TEST(EmulatorCodePageTest, WhatAPageLacksBecomesAQuestionMark) {
  EXPECT_EQ(OemToAnsi(0xB3), '?');  // a box line
  EXPECT_EQ(AnsiToOem(0xB2), '?');  // the Ukrainian capital I
  EXPECT_EQ(AnsiToOem(0x88), '?');  // the euro sign
  EXPECT_EQ(AnsiToOem(0x98), '?');  // the one byte windows-1251 leaves empty
  EXPECT_EQ(Utf8ToAnsi("€"), "\x88");
  // One mark stands for a whole character, not for each of its bytes: these two take three and
  // four bytes in UTF-8.
  EXPECT_EQ(Utf8ToAnsi("中😀"), "??");
  EXPECT_EQ(Utf8ToAnsi("\xD0"), "?") << "a sequence cut short";
}

TEST(EmulatorCommandListTest, LookupStampAndTheSixNames) {
  ASSERT_NE(FindCommand(cmd::kXReport), nullptr);
  EXPECT_EQ(FindCommand(0x30)->name, "XReport");
  EXPECT_TRUE(FindCommand(cmd::kStartSession)->stamp);
  EXPECT_FALSE(FindCommand(cmd::kShiftOpen)->stamp);
  EXPECT_TRUE(FindCommand(cmd::kToCash)->stamp);
  ASSERT_NE(FindCommand(0x00), nullptr);
  // The lookup takes an int, and the values just outside a byte must not wrap: 0x100 cut to a byte
  // would find the listed command 0x00.
  for (int code : {-1, 0x19, 0x50, 0x62, 0xA0, 0xA1, 0xFF, 0x100})
    EXPECT_EQ(FindCommand(code), nullptr) << code;
  // The six-name command has a code of its own in the list but goes out under the ordinary
  // operator-names code; the other codes tried here pass through unchanged.
  EXPECT_EQ(WireCode(cmd::kSetSixOperatorNames), cmd::kSetOperatorNames);
  EXPECT_EQ(WireCode(cmd::kSetOperatorNames), cmd::kSetOperatorNames);
  EXPECT_EQ(WireCode(cmd::kXReport), cmd::kXReport);
}

}  // namespace
}  // namespace dax::emu
