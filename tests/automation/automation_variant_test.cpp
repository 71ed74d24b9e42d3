// BSTRs and the conversions a late-bound caller's arguments go through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "automation/automation_types.h"
#include "support/variants.h"

namespace {

using dax::test::Bool;
using dax::test::Cy;
using dax::test::I2;
using dax::test::I4;
using dax::test::R8;
using dax::test::Str;
using dax::test::UI1;

VARIANT Make(VARTYPE vt) {
  return dax::test::OfType(vt);
}

// The length comes from the BSTR and not from a terminator, so embedded zeros are kept; a null
// BSTR counts as empty text.
std::u16string Text(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_BSTR);
  return v.bstrVal == nullptr ? std::u16string()
                              : std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

struct ToI4Case {
  const char* what;
  VARIANT value;
  HRESULT hr;
  LONG expected;
};

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. A currency holds ten-thousandths, so
// 15000 is 1.5 and becomes 2, while 21474836480000 is 2147483648, one more than a LONG holds. True
// converts to -1, the value of VARIANT_TRUE.
TEST(VariantChangeTypeTest, ToI4AcceptsTheCompatibleTypesAndRoundsHalfToEven) {
  const ToI4Case cases[] = {
      {"empty", Make(VT_EMPTY), S_OK, 0},
      {"i2", I2(-7), S_OK, -7},
      {"i4", I4(2147483647), S_OK, 2147483647},
      {"ui1", UI1(200), S_OK, 200},
      {"true", Bool(true), S_OK, -1},
      {"false", Bool(false), S_OK, 0},
      {"r8 2.5", R8(2.5), S_OK, 2},
      {"r8 3.5", R8(3.5), S_OK, 4},
      {"r8 -2.5", R8(-2.5), S_OK, -2},
      {"r8 too big", R8(2147483648.0), DISP_E_OVERFLOW, 0},
      {"r8 nan", R8(NAN), DISP_E_OVERFLOW, 0},
      {"cy 1.5", Cy(15000), S_OK, 2},
      {"cy 2.5", Cy(25000), S_OK, 2},
      {"cy -1.2345", Cy(-12345), S_OK, -1},
      {"cy too big", Cy(21474836480000LL), DISP_E_OVERFLOW, 0},
      {"null", Make(VT_NULL), DISP_E_TYPEMISMATCH, 0},
      {"dispatch", Make(VT_DISPATCH), DISP_E_TYPEMISMATCH, 0},
      {"bad type", Make(0x0FFF), DISP_E_BADVARTYPE, 0},
  };
  for (const ToI4Case& c : cases) {
    VARIANT out = Make(VT_EMPTY);
    EXPECT_EQ(VariantChangeType(&out, &c.value, 0, VT_I4), c.hr) << c.what;
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, VT_I4) << c.what;
      EXPECT_EQ(out.lVal, c.expected) << c.what;
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << c.what;  // a failure leaves the destination alone
    }
  }
}

// Text is rounded like a number: "2.5" is a tie and gives 2, but "2.51" lies past the half and
// gives 3. Spaces around the number are allowed, spaces inside it are not. A number out of range
// is an overflow; text that is no number is a type mismatch.
TEST(VariantChangeTypeTest, TextToI4ParsesDecimalsAndRefusesTheRest) {
  const struct {
    const char16_t* text;
    HRESULT hr;
    LONG expected;
  } cases[] = {
      {u"42", S_OK, 42},
      {u"  -17 ", S_OK, -17},
      {u"+8", S_OK, 8},
      {u"2.5", S_OK, 2},
      {u"3.5", S_OK, 4},
      {u"2.51", S_OK, 3},
      {u".4", S_OK, 0},
      {u"-2147483648", S_OK, -2147483647 - 1},
      {u"2147483648", DISP_E_OVERFLOW, 0},
      {u"99999999999999999999", DISP_E_OVERFLOW, 0},
      {u"", DISP_E_TYPEMISMATCH, 0},
      {u"12a", DISP_E_TYPEMISMATCH, 0},
      {u"1 2", DISP_E_TYPEMISMATCH, 0},
      {u"-", DISP_E_TYPEMISMATCH, 0},
      {u"1,5", DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : cases) {
    VARIANT in = Str(c.text);
    VARIANT out = Make(VT_EMPTY);
    // Only the first character labels a failure; for the empty text that is its terminator.
    EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_I4), c.hr) << std::string(c.text, c.text + 1);
    if (c.hr == S_OK) {
      EXPECT_EQ(out.lVal, c.expected);
    }
    // The input owns its BSTR, and the conversion into another VARIANT leaves it in place, so each
    // round frees it here.
    VariantClear(&in);
  }
  VARIANT null_text = Make(VT_BSTR);  // a null BSTR is the empty text
  VARIANT out = Make(VT_EMPTY);
  EXPECT_EQ(VariantChangeType(&out, &null_text, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

// Trailing zeros and a bare decimal point are dropped: a currency of 1500 is 0.1500 and prints
// "0.15", and -10000 prints "-1". The flag turns True from "-1" into a word.
TEST(VariantChangeTypeTest, ToBstrFormatsNumbersWithADecimalPoint) {
  const struct {
    VARIANT value;
    USHORT flags;
    std::u16string expected;
  } cases[] = {
      {Make(VT_EMPTY), 0, u""},
      {I2(-3), 0, u"-3"},
      {I4(123456), 0, u"123456"},
      {UI1(255), 0, u"255"},
      {Bool(true), 0, u"-1"},
      {Bool(false), 0, u"0"},
      {Bool(true), VARIANT_ALPHABOOL, u"True"},
      {R8(1.25), 0, u"1.25"},
      {R8(-0.5), 0, u"-0.5"},
      {Cy(12345), 0, u"1.2345"},
      {Cy(-10000), 0, u"-1"},
      {Cy(1500), 0, u"0.15"},
  };
  for (const auto& c : cases) {
    VARIANT out = Make(VT_EMPTY);
    ASSERT_EQ(VariantChangeType(&out, &c.value, c.flags, VT_BSTR), S_OK);
    EXPECT_EQ(Text(out), c.expected);
    VariantClear(&out);
  }
}

TEST(VariantChangeTypeTest, ReferencesAreFollowedOneLevel) {
  LONG number = 77;
  VARIANT by_ref = Make(VT_BYREF | VT_I4);
  by_ref.plVal = &number;
  VARIANT out = Make(VT_EMPTY);
  ASSERT_EQ(VariantChangeType(&out, &by_ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(out), u"77");
  VariantClear(&out);

  BSTR text = SysAllocString(u"15");
  VARIANT text_ref = Make(VT_BYREF | VT_BSTR);
  text_ref.pbstrVal = &text;
  // This is the deepest chain accepted: the holder leads to a VARIANT, which itself refers to the
  // BSTR "15".
  VARIANT holder = Make(VT_BYREF | VT_VARIANT);
  holder.pvarVal = &text_ref;
  // A reference to a VARIANT that is itself a reference to a BSTR.
  ASSERT_EQ(VariantChangeType(&out, &holder, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 15);

  // One more VARIANT reference in front of the holder is a level too many and is refused as a type
  // mismatch.
  VARIANT nested = Make(VT_BYREF | VT_VARIANT);
  nested.pvarVal = &holder;
  EXPECT_EQ(VariantChangeType(&out, &nested, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // The type promises a pointer to a LONG but none is set, so the argument is invalid rather than
  // of the wrong type.
  VARIANT dangling = Make(VT_BYREF | VT_I4);
  EXPECT_EQ(VariantChangeType(&out, &dangling, 0, VT_I4), E_INVALIDARG);
  // The source is fine here, since it converted to text above; the refusal comes from the target
  // type R8.
  EXPECT_EQ(VariantChangeType(&out, &by_ref, 0, VT_R8), DISP_E_TYPEMISMATCH);
  // The references only borrowed this text, so the test still has to free it.
  SysFreeString(text);
}

// Source and destination are the same VARIANT, so the result has to be worked out before the old
// text is freed.
TEST(VariantChangeTypeTest, InPlaceConversionReplacesTheOwnedText) {
  VARIANT v = Str(u"5");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // frees the text, or ASan says so
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 5);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(v), u"5");
  VariantClear(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantTest, CopyDuplicatesTextAndReferencesStayBorrowed) {
  VARIANT source = Str(u"abc");
  VARIANT copy = I4(1);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // The pointers must differ: with a shared one, clearing the copy would free the text that the
  // source is checked for below.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(Text(copy), u"abc");
  VariantClear(&copy);
  VARIANT ref = Make(VT_BYREF | VT_BSTR);
  ref.pbstrVal = &source.bstrVal;
  VariantClear(&ref);  // owns nothing
  EXPECT_EQ(Text(source), u"abc");
  VariantClear(&source);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// The prefix just before the first character counts bytes, not characters: three UTF-16 units, one
// of them zero, make 6. The terminator after them is not counted.
TEST(BstrTest, LengthPrefixEmbeddedZerosAndNull) {
  const char16_t data[] = {u'a', 0, u'b'};
  BSTR text = SysAllocStringLen(data, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringByteLen(text), 6u);
  EXPECT_EQ(text[3], 0);
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  SysFreeString(text);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  // This many units take 0xFFFFFFFE bytes; the prefix and terminator push the total past 32 bits,
  // so the request must fail instead of wrapping to a small block.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFF), nullptr);
}

}  // namespace
