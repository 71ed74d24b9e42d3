// UTF-16 automation strings to UTF-8 and back, and what becomes of text that
// is not what it claims.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dax::utf {
namespace {

// Runs tables of text through the UTF-16 and UTF-8 conversions. Well-formed rows go through all
// three functions and must come back unchanged. Unpaired surrogates are checked from UTF-16 to
// UTF-8, and malformed UTF-8 goes to both the strict and the lossy decoder. Each loop names its
// row in a trace, so a failure says which case broke.
const std::u16string kFffd = u"\uFFFD";
const std::string kFffd8 = "\xEF\xBF\xBD";

// UTF-16 text and the UTF-8 it gives.
struct Pair {
  const char* what;
  std::u16string wide;
  std::string utf8;
};

TEST(Utf, WellFormedTextGoesBothWays) {
  // A worked row: U+1F600 is the pair D83D DE00 in UTF-16 and F0 9F 98 80 in UTF-8.
  const Pair cases[] = {
      {"empty", u"", ""},
      {"ASCII with controls", u"Total\x1C\x02 1", "Total\x1C\x02 1"},
      {"two-byte Cyrillic", u"Кас Ёё", "\xD0\x9A\xD0\xB0\xD1\x81 \xD0\x81\xD1\x91"},
      {"three-byte", u"№€\uFFFF", "\xE2\x84\x96\xE2\x82\xAC\xEF\xBF\xBF"},
      {"surrogate pair", u"a\U0001F600z", "a\xF0\x9F\x98\x80z"},
      {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lowest of each length", u"\u0080\u0800\U00010000", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
      {"either side of the surrogates", u"\uD7FF\uE000", "\xED\x9F\xBF\xEE\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), std::optional<std::u16string>(c.wide));
    EXPECT_EQ(Utf8ToUtf16Lossy(c.utf8), c.wide);
  }
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
  const char16_t high = 0xD800, low = 0xDC00;
  const Pair cases[] = {
      {"high alone", {high}, kFffd8},
      {"high at the end", {u'x', 0xDBFF}, "x" + kFffd8},
      {"low alone", {low, u'x'}, kFffd8 + "x"},
      {"low before high", {low, high}, kFffd8 + kFffd8},
      {"two highs, then a low", {high, 0xD83D, 0xDE00}, kFffd8 + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8);
  }
}

// Strict decoding refuses each of these; lossy decoding shows each broken
// piece as one U+FFFD and goes on with what follows.
TEST(Utf, BrokenUtf8IsRefusedOrReplaced) {
  // The number of U+FFFD follows the longest valid start: F0 9F 98 could still become a character
  // and gives one, while in E0 80 AF the 80 cannot follow E0, so each byte gives its own.
  const struct {
    const char* what;
    std::string utf8;
    std::u16string lossy;
  } cases[] = {
      {"lone continuation byte", "a\x80z", u"a" + kFffd + u"z"},
      {"invalid lead byte", "\xFF", kFffd},
      {"overlong NUL", "\xC0\x80", kFffd + kFffd},
      {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd},
      {"encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"two-byte cut at the end", "ab\xD0", u"ab" + kFffd},
      {"four-byte cut at the end", "\xF0\x9F\x98", kFffd},
      {"three-byte cut by ASCII", "\xE2\x84z", kFffd + u"z"},
      {"cut before a whole sequence", "\xD0\xD0\x9A", kFffd + u"К"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One bad byte refuses the whole string, even with good text around it.
    EXPECT_EQ(Utf8ToUtf16(c.utf8), std::nullopt);
    EXPECT_EQ(Utf8ToUtf16Lossy(c.utf8), c.lossy);
  }
}

}  // namespace
}  // namespace dax::utf
