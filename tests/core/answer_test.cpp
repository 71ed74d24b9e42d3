// Answer checks, field counting and cutting, typed decoding and the field
// methods, on answers laid into the buffer as a register sends them.
#include "core/answer.h"

#include <gtest/gtest.h>

#include <string>

#include "api/func.h"
#include "core/driver_state.h"
#include "core/hex.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax {
namespace {

// A well-formed answer: STX, id, code, four header fields, the given fields,
// ETX and the sum.
std::string Answer(const std::string& fields, bool lowercase_sum = false) {
  // The literal is cut into pieces so that a hex escape does not swallow the digits after it. The
  // five separators here close fields 0 to 4, so the fields a test passes in start at number 5, at
  // byte 23.
  std::string text = std::string(
                         "\x02"
                         "230\x1C"
                         "0000\x1C"
                         "00\x1C"
                         "0000\x1C"
                         "0000\x1C") +
                     fields + "\x03";
  // The sum is taken once the end byte is in place and follows it as four hex digits.
  std::string sum;
  AppendHexWord(sum, Checksum(text));
  if (lowercase_sum)
    for (char& c : sum) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text + sum;
}

// The buffer is zeroed first so nothing from an earlier answer remains; longer input is cut at the
// buffer's capacity.
void Load(DriverState& s, const std::string& bytes) {
  s.AnswerBuffer.fill(0);
  const size_t n = std::min(bytes.size(), kAnswerCapacity);
  std::copy_n(bytes.begin(), n, s.AnswerBuffer.begin());
  s.AnswerLength = static_cast<uint16_t>(n);
}

TEST(CheckAnswerTest, SumsUpToTheFirstEndByte) {
  DriverState s;
  Load(s, Answer("12\x1C"));
  EXPECT_TRUE(CheckAnswer(s));
  Load(s, Answer("12\x1C", /*lowercase_sum=*/true));
  EXPECT_TRUE(CheckAnswer(s));
  // Flipping the lowest bit of the last digit always yields a different character, so the sum can
  // no longer match.
  std::string corrupt = Answer("12\x1C");
  corrupt[corrupt.size() - 1] ^= 1;
  Load(s, corrupt);
  EXPECT_FALSE(CheckAnswer(s));
  Load(s, std::string(kAnswerCapacity, 'A'));  // no end byte at all
  EXPECT_FALSE(CheckAnswer(s));
  // The end byte is next to last, so only one of the four sum digits fits; the check must stop at
  // the end of the buffer.
  Load(s, std::string(kAnswerCapacity - 2, 'A') +
              "\x03"
              "0");  // digits run off the buffer
  EXPECT_FALSE(CheckAnswer(s));
}

TEST(CheckAnswerTest, StatusComesFromBytes13And14) {
  DriverState s;
  std::string a = Answer("");
  // Bytes 13 to 16 are the third header field; its first two digits are read as hex, so "25" gives
  // 0x25.
  a.replace(13, 4, "2500");
  Load(s, a);
  EXPECT_EQ(AnswerStatus(s), 0x25);
}

// A short answer read over a longer one leaves the longer one's bytes behind
// it; none of them may finish the short one or add to its fields.
TEST(CheckAnswerTest, BytesBeyondTheLengthNeverCount) {
  // The last four bytes are the sum and the fifth from the end is the end byte, so each shorter
  // length below cuts one part of the frame.
  const std::string good = Answer("12\x1C");
  const struct {
    const char* what;
    size_t kept;
    bool verdict;
  } cases[] = {
      {"whole answer", good.size(), true},
      {"last digit left behind", good.size() - 1, false},
      {"every digit left behind", good.size() - 4, false},
      {"end byte left behind", good.size() - 5, false},
      {"nothing received", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriverState s;
    Load(s, good);
    // Only the length shrinks; the missing bytes still lie in the buffer, where a check that
    // ignored the length would find them and pass.
    s.AnswerLength = static_cast<uint16_t>(c.kept);
    EXPECT_EQ(CheckAnswer(s), c.verdict);
  }

  DriverState s;
  std::string a = Answer("");
  a.replace(13, 4, "2500");
  Load(s, a);
  // Fourteen bytes end at index 13, so the second status digit at 14 is missing and the status
  // reads as 0.
  s.AnswerLength = 14;  // only the first status digit arrived
  EXPECT_EQ(AnswerStatus(s), 0);
}

TEST(AnswerFieldsTest, BytesBeyondTheLengthAreNoFields) {
  DriverState s;
  Load(s, Answer("12.34\x1C"
                 "3412\x1C"
                 "\x80\x81\x1C"));
  const std::string shorter = Answer("7\x1C");
  // The shorter answer is laid over the longer one without clearing, so the old tail, with its
  // bytes above 0x7F, stays behind it.
  std::copy(shorter.begin(), shorter.end(), s.AnswerBuffer.begin());
  s.AnswerLength = static_cast<uint16_t>(shorter.size());
  const std::string stale(reinterpret_cast<const char*>(s.AnswerBuffer.data()) + shorter.size());
  EXPECT_TRUE(CheckAnswer(s));
  EXPECT_EQ(CountDelimiters(s), 6);
  EXPECT_EQ(ExtractField(s, 5), "7");
  // The field after the last separator is the end byte with the four sum digits, five characters
  // in all.
  EXPECT_EQ(ExtractField(s, 6), shorter.substr(shorter.size() - 5));
  EXPECT_EQ(ExtractField(s, 7), "");
  // Decoding converts the answer received, not what lies behind it.
  std::vector<uint8_t> out;
  // Code 0x43 needs seven separators and the short answer has six. Counting the stale ones behind
  // it would wrongly satisfy that.
  EXPECT_EQ(DecodeAnswer(s, 0x43, out), 164);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.AnswerBuffer.data()) + shorter.size()),
            stale);
}

TEST(AnswerFieldsTest, CountAndExtract) {
  DriverState s;
  EXPECT_EQ(CountDelimiters(s), 0);
  Load(s, Answer("12.34\x1C"
                 "3412\x1C"));
  EXPECT_EQ(CountDelimiters(s), 7);
  EXPECT_EQ(ExtractField(s, 5), "12.34");
  EXPECT_EQ(ExtractField(s, 7).substr(0, 1), "\x03");
  EXPECT_EQ(ExtractField(s, 7).size(), 5u);
  EXPECT_EQ(ExtractField(s, 8), "");
  EXPECT_EQ(ExtractField(s, 0), "");
  Load(s, Answer(std::string(60, 'x') + "\x1C"));
  // A field longer than kMaxFieldLength is cut, not refused.
  EXPECT_EQ(ExtractField(s, 5), std::string(kMaxFieldLength, 'x'));
}

TEST(DecodeAnswerTest, NeedsEveryFieldOfTheList) {
  DriverState s;
  std::vector<uint8_t> out;
  Load(s, Answer("221226\x1C"));  // 6 FS: 0x43 needs 7
  EXPECT_EQ(DecodeAnswer(s, 0x43, out), 164);
  Load(s, Answer("221226\x1C"
                 "0905\x1C"));
  ASSERT_EQ(DecodeAnswer(s, 0x43, out), 0);
  // Text goes out with its length in front: 6 and "221226" take bytes 0 to 6, so the length of the
  // next text is at byte 7.
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 7), "221226");
  EXPECT_EQ(out[7], 4);
  EXPECT_EQ(DecodeAnswer(s, 0x50, out), 6);
  // There are enough separators here, but "zz" is not a hex word, and that gives the same error as
  // a missing field.
  Load(s, Answer("zz\x1C"
                 "0000\x1C"
                 "0000\x1C"));  // 0x4D: three words
  EXPECT_EQ(DecodeAnswer(s, 0x4D, out), 164);
}

TEST(DecodeAnswerTest, CatalogueAnswersFillOneEntryPerGroup) {
  DriverState s;
  std::vector<uint8_t> out;
  Load(s, Answer("01\x1C"
                 "Milk\x1C"
                 "02\x1C"
                 "Bread\x1C"));  // 9 FS
  // Five of the nine separators belong to the header; the other four, at two per entry, make two
  // entries. Byte 0 holds the count, and each entry has its number, the name's length and the
  // name. The second number at byte 13 shows that entries lie 12 bytes apart.
  ASSERT_EQ(DecodeAnswer(s, 0x61, out), 0);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(std::string(out.begin() + 3, out.begin() + 3 + out[2]), "Milk");
  EXPECT_EQ(out[13], 2);
  Load(s,
       "\x02\x1C\x03"
       "0000");  // fewer than five FS: no entries, nothing read outside
  // With a single separator, taking off the header's five would go below zero, so the count has to
  // stop at 0.
  ASSERT_EQ(DecodeAnswer(s, 0x64, out), 0);
  EXPECT_EQ(out[0], 0);
}

TEST(DecodeAnswerTest, ConvertsTheAnswerFromOemInPlace) {
  DriverState s;
  std::vector<uint8_t> out;
  Load(s, Answer("\x80\x1C"));  // cp866 A
  // Decoding rewrites the buffer itself: the letter that is 0x80 in cp866 is 0xC0 in Windows-1251,
  // and a later ExtractField sees the new byte.
  DecodeAnswer(s, 0x96, out);
  EXPECT_EQ(ExtractField(s, 5), "\xC0");
}

// The field methods on the process-wide state, with a TCP link selected so
// that no port is involved.
class FieldMethodsTest : public ::testing::Test {
 protected:
  // The state outlives each TFunc, so a link left by another test is closed before the TCP one is
  // selected.
  void SetUp() override {
    LONG r;
    f.CloseDLL(&r);
    BSTR none = nullptr;
    ASSERT_EQ(f.OpenTCPDLL(none, none, none, 1, 0, &r), S_OK);
  }
  void TearDown() override {
    LONG r;
    f.CloseDLL(&r);
  }
  LONG Int(HRESULT (STDMETHODCALLTYPE TFunc::*m)(LONG, LONG*), LONG n) {
    // The odd starting value shows when a call returns S_OK without storing a result.
    LONG v = -777;
    EXPECT_EQ((f.*m)(n, &v), S_OK);
    return v;
  }
  std::u16string Str(LONG n) {
    BSTR b = nullptr;
    EXPECT_EQ(f.GetFldStr(n, &b), S_OK);
    std::u16string s(b ? reinterpret_cast<const char16_t*>(b) : u"", b ? SysStringLen(b) : 0);
    SysFreeString(b);
    return s;
  }
  TFunc f;
};

// GetFldInt drops the point without scaling, so "12.34" gives 1234 and "1.5" gives 15. A number
// without a point gives 0 and error 184, though the call still returns S_OK. A word arrives low
// byte first: "3412" is 0x1234.
TEST_F(FieldMethodsTest, NumbersAndTexts) {
  Load(Driver(), Answer("12.34\x1C"
                        "1.5\x1C"
                        "-3.50\x1C"
                        "100\x1C"
                        "3412\x1C"
                        "0A\x1C"
                        "ff\x1C"));
  EXPECT_EQ(Int(&TFunc::GetFldInt, 5), 1234);
  EXPECT_EQ(Int(&TFunc::GetFldInt, 6), 15);
  EXPECT_EQ(Int(&TFunc::GetFldInt, 7), -350);
  EXPECT_EQ(Int(&TFunc::GetFldInt, 8), 0);
  EXPECT_EQ(Driver().LastError, 184);
  EXPECT_EQ(Int(&TFunc::GetFldWord, 9), 0x1234);
  EXPECT_EQ(Int(&TFunc::GetFldByte, 10), 10);
  EXPECT_EQ(Int(&TFunc::GetFldByte, 11), 255);
  CY cy{};
  EXPECT_EQ(f.GetFldFloat(5, &cy), S_OK);
  // A currency counts ten-thousandths, so 12.34 is 123400.
  EXPECT_EQ(cy.int64, 123400);
  EXPECT_EQ(f.GetFldFloat(8, &cy), S_OK);
  EXPECT_EQ(cy.int64, 0);
  EXPECT_EQ(Driver().LastError, 184);
  EXPECT_EQ(Str(5), u"12.34");
}

// Every amount a CURRENCY holds comes through, to the last unit at both
// ends; one unit more fails the call and leaves the value alone.
TEST_F(FieldMethodsTest, AmountsUpToTheCurrencyRange) {
  // The fifth decimal decides the rounding, with halves going away from zero: -0.00005 becomes -1
  // unit. Leading zeros do not count towards the size, so the long row with 1.5 fits.
  const struct {
    const char* field;
    bool ok;
    int64_t value;
  } cases[] = {
      {"92233720368547.00", true, 922337203685470000},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.58074", true, INT64_MAX},  // rounds down
      {"922337203685477.58075", false, 0},         // would round past the top
      {"922337203685477.5808", false, 0},
      {"-922337203685477.5809", false, 0},
      {"999999999999999999999.0", false, 0},
      {"0000000000000000000000000000001.5", true, 15000},
      {"-0.00005", true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Load(Driver(), Answer(std::string(c.field) + "\x1C"));
    CY cy{};
    cy.int64 = 42;
    EXPECT_EQ(f.GetFldFloat(5, &cy), c.ok ? S_OK : E_UNEXPECTED);
    EXPECT_EQ(cy.int64, c.ok ? c.value : 42);
  }
}

TEST_F(FieldMethodsTest, FieldNumbersOutsideTheAnswer) {
  Load(Driver(), Answer("x\x1C"
                        "y\x1C"));
  LONG count = 0;
  f.GetFldsCount(&count);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(Str(7).substr(0, 1), u"\x03");
  // Seven separators make 7 the last valid number, the tail with the end byte. Field 0, negative
  // numbers and 8 give empty text and error 183.
  for (LONG n : {0, 8, -1}) {
    EXPECT_EQ(Str(n), u"");
    EXPECT_EQ(Driver().LastError, 183);
  }
}

TEST_F(FieldMethodsTest, NotANumberFailsTheCallWithErrorInformation) {
  Load(Driver(), Answer("1.2x\x1C"));
  LONG v = -777;
  // Text that is no number fails the call itself; the caller's variable stays as it was and
  // LastError is not set, unlike the missing point above.
  EXPECT_EQ(f.GetFldInt(5, &v), E_UNEXPECTED);
  EXPECT_EQ(v, -777);
  EXPECT_EQ(Driver().LastError, 0);
}

TEST_F(FieldMethodsTest, ClosedLinkStillCountsButReadsNothing) {
  Load(Driver(), Answer("1.00\x1C"));
  LONG r;
  // Closing the link does not clear the stored answer, so its separators can still be counted,
  // while reading a field gives 0 and error 177.
  f.CloseDLL(&r);
  LONG count = 0;
  f.GetFldsCount(&count);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(Int(&TFunc::GetFldInt, 5), 0);
  EXPECT_EQ(Driver().LastError, 177);
}

}  // namespace
}  // namespace dax
