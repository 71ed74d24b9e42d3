// How a late-bound call's arguments turn into the I4 and BSTR parameters of
// IFunc: one table of (argument, target type, result) that the Linux build's
// conversions and the system's, under Wine, are both checked against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/automation_types.h"
#include "support/variants.h"

namespace dax::test {

// One row of the table. The target says which result counts, number or text; the other stays 0 or
// empty, and so do both in the rows that expect a failure.
struct Coercion {
  std::string what;
  VARIANT input;  // owns its text; ReleaseCoercions frees it
  VARTYPE target;
  // Zero except where a row asks for VARIANT_ALPHABOOL, which turns true into "True" instead of
  // "-1".
  USHORT flags;
  // The code the conversion is expected to return, failures included.
  HRESULT hr;
  LONG number;          // the VT_I4 result
  std::u16string text;  // the VT_BSTR result
};

// Numbers are written with "." and read in the en-US locale, which the
// Windows check asks for; texts with thousands separators or currency signs
// are left out, as they depend on the locale.
inline std::vector<Coercion> CoercionCases() {
  static double third = 1.0 / 3.0;
  // The nearest double to this sum is slightly above 0.3 (0.30000000000000004), so the expected
  // "0.3" shows that a VT_R8 is written with at most 15 significant digits. The third above gives
  // fifteen threes for the same reason.
  static double point3 = 0.1 + 0.2;
  // The targets of the by-reference rows are static because the returned table keeps their
  // addresses; ordinary locals would be gone by the time a check reads through them.
  static DOUBLE r8_ref = 2.5;
  // The top value of the type: read as a signed 16-bit number it would come out as -1, so the
  // expected 65535 shows that the reference is followed with the right type.
  static USHORT ui2_ref = 65535;
  // 35 with a scale of 1 is 3.5, a tie that goes to the even 4.
  static DECIMAL dec_ref = Dec(false, 1, 0, 35).decVal;
  // OfType sets only the type, so each reference must get its pointer before it goes into a row.
  // The same three variants can serve several rows, as they own nothing.
  VARIANT by_ref_r8 = OfType(VT_BYREF | VT_R8);
  by_ref_r8.pdblVal = &r8_ref;
  VARIANT by_ref_ui2 = OfType(VT_BYREF | VT_UI2);
  by_ref_ui2.puiVal = &ui2_ref;
  VARIANT by_ref_dec = OfType(VT_BYREF | VT_DECIMAL);
  by_ref_dec.pdecVal = &dec_ref;
  // Builds a row with the target VT_I4. A tie goes to the even neighbour after any scaling:
  // currency 25000 is 2.5 and gives 2, while 35000 is 3.5 and gives 4. The range is checked on the
  // rounded value, so 2147483647.5 becomes 2147483648 and overflows, but -2147483648.5 becomes
  // -2147483648 and still fits.
  const auto n = [](std::string what, VARIANT in, HRESULT hr, LONG number) {
    return Coercion{std::move(what), in, VT_I4, 0, hr, number, {}};
  };
  // Builds a row with the target VT_BSTR; the flags come last so that just the row needing them
  // names them. Dates count days from 30 December 1899, with the time as the fraction: 54369
  // seconds are 15 hours, 6 minutes and 9 seconds, hence 3:06:09 PM. Before day zero the fraction
  // still counts forward within the day, so -1.25 is 6 AM on the 29th, not 6 PM on the 28th.
  const auto t = [](std::string what, VARIANT in, HRESULT hr, std::u16string text,
                    USHORT flags = 0) {
    return Coercion{std::move(what), in, VT_BSTR, flags, hr, 0, std::move(text)};
  };
  constexpr HRESULT kOk = S_OK;
  // For a number that was read but does not fit: 2147483648 overflows as VT_I8 or as text. VT_UI4
  // and VT_UINT are the exception, as their 32 bits are taken over unchanged and 4294967295 gives
  // -1.
  constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
  // For a value with no number in it: VT_NULL, empty text, a sign alone or trailing letters.
  // VT_EMPTY is different and converts to 0 or to empty text.
  constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
  // The rows are copied into the vector with their string pointers, not with new strings, so each
  // text still has one allocation and must be freed once, through the returned vector.
  return {
      // To I4: integers as they are, within range.
      n("empty", OfType(VT_EMPTY), kOk, 0),
      n("null", OfType(VT_NULL), kMismatch, 0),
      n("i1", I1(-128), kOk, -128),
      n("ui1", UI1(255), kOk, 255),
      n("i2", I2(-32768), kOk, -32768),
      n("ui2", UI2(65535), kOk, 65535),
      n("i4", I4(-2147483647 - 1), kOk, -2147483647 - 1),
      n("int", Int(-5), kOk, -5),
      n("ui4 in range", UI4(7), kOk, 7),
      n("ui4 above", UI4(2147483648u), kOk, -2147483647 - 1),  // the same 32 bits
      n("uint in range", UInt(2147483647u), kOk, 2147483647),
      n("uint above", UInt(4294967295u), kOk, -1),
      n("i8 lowest", I8(-2147483648LL), kOk, -2147483647 - 1),
      n("i8 above", I8(2147483648LL), kOverflow, 0),
      n("i8 below", I8(-2147483649LL), kOverflow, 0),
      n("ui8", UI8(10), kOk, 10),
      n("ui8 above", UI8(1ULL << 40), kOverflow, 0),
      n("true", Bool(true), kOk, -1),
      n("false", Bool(false), kOk, 0),
      // Reals round half to even.
      n("r4 2.5", R4(2.5f), kOk, 2),
      n("r4 3.5", R4(3.5f), kOk, 4),
      n("r4 -0.6", R4(-0.6f), kOk, -1),
      n("r4 too big", R4(1e10f), kOverflow, 0),
      n("r8 2.5", R8(2.5), kOk, 2),
      n("r8 -3.5", R8(-3.5), kOk, -4),
      n("r8 2.6", R8(2.6), kOk, 3),
      n("r8 0.49999", R8(0.49999), kOk, 0),
      n("r8 top", R8(2147483647.4), kOk, 2147483647),
      n("r8 rounds above the top", R8(2147483647.5), kOverflow, 0),
      n("r8 bottom", R8(-2147483648.5), kOk, -2147483647 - 1),
      n("r8 below", R8(-2147483648.6), kOverflow, 0),
      n("date", Date(36527.75), kOk, 36528),
      n("date 2.5", Date(2.5), kOk, 2),
      n("cy 2.5", Cy(25000), kOk, 2),
      n("cy 3.5", Cy(35000), kOk, 4),
      n("cy -1.2345", Cy(-12345), kOk, -1),
      n("cy too big", Cy(21474836480000LL), kOverflow, 0),
      n("decimal 2.5", Dec(false, 1, 0, 25), kOk, 2),
      n("decimal 3.5", Dec(false, 1, 0, 35), kOk, 4),
      n("decimal -12.345", Dec(true, 3, 0, 12345), kOk, -12),
      n("decimal 2.51", Dec(false, 2, 0, 251), kOk, 3),
      n("decimal top", Dec(false, 1, 0, 21474836474), kOk, 2147483647),
      n("decimal above", Dec(false, 0, 0, 3000000000), kOverflow, 0),
      n("decimal huge", Dec(false, 0, 1, 0), kOverflow, 0),
      n("decimal with too large a scale", Dec(false, 29, 0, 1), E_INVALIDARG, 0),
      // Texts.
      n("text", Str(u"42"), kOk, 42),
      n("text with blanks", Str(u" 12 "), kOk, 12),
      n("text with a sign", Str(u"+8"), kOk, 8),
      n("text negative", Str(u"-17"), kOk, -17),
      n("text 2.5", Str(u"2.5"), kOk, 2),
      n("text 3.5", Str(u"3.5"), kOk, 4),
      n("text .4", Str(u".4"), kOk, 0),
      n("text exponent", Str(u"1e3"), kOk, 1000),
      n("text exponent with a fraction", Str(u"1.5E1"), kOk, 15),
      n("text negative exponent", Str(u"25E-1"), kOk, 2),
      n("text hex", Str(u"&H10"), kOk, 16),
      n("text hex lower case", Str(u"&hff"), kOk, 255),
      n("text hex all ones", Str(u"&HFFFFFFFF"), kOk, -1),
      n("text hex too long", Str(u"&H1FFFFFFFF"), kOverflow, 0),
      n("text octal", Str(u"&O17"), kOk, 15),
      n("text top", Str(u"2147483647"), kOk, 2147483647),
      n("text above", Str(u"2147483648"), kOverflow, 0),
      n("text below", Str(u"-2147483649"), kOverflow, 0),
      n("text far above", Str(u"99999999999999999999"), kOverflow, 0),
      n("text empty", Str(u""), kMismatch, 0),
      n("text with letters", Str(u"12a"), kMismatch, 0),
      n("text of two numbers", Str(u"1 2"), kMismatch, 0),
      n("text sign alone", Str(u"-"), kMismatch, 0),
      n("text hex without digits", Str(u"&H"), kMismatch, 0),
      n("text word", Str(u"abc"), kMismatch, 0),
      n("reference to r8", by_ref_r8, kOk, 2),
      n("reference to ui2", by_ref_ui2, kOk, 65535),
      n("reference to decimal", by_ref_dec, kOk, 4),
      // To BSTR.
      t("empty", OfType(VT_EMPTY), kOk, u""),
      t("null", OfType(VT_NULL), kMismatch, u""),
      t("i1", I1(-5), kOk, u"-5"),
      t("ui1", UI1(255), kOk, u"255"),
      t("i2", I2(-32768), kOk, u"-32768"),
      t("ui2", UI2(65535), kOk, u"65535"),
      t("i4", I4(123456), kOk, u"123456"),
      t("ui4", UI4(4000000000u), kOk, u"4000000000"),
      t("int", Int(-7), kOk, u"-7"),
      t("uint", UInt(4294967295u), kOk, u"4294967295"),
      t("i8", I8(-9223372036854775807LL - 1), kOk, u"-9223372036854775808"),
      t("ui8", UI8(18446744073709551615ULL), kOk, u"18446744073709551615"),
      t("true", Bool(true), kOk, u"-1"),
      t("false", Bool(false), kOk, u"0"),
      t("true as a word", Bool(true), kOk, u"True", VARIANT_ALPHABOOL),
      t("r8 0.1 + 0.2", R8(point3), kOk, u"0.3"),
      t("r8 1e21", R8(1e21), kOk, u"1E+21"),
      t("r8 1.25", R8(1.25), kOk, u"1.25"),
      t("r8 -0.5", R8(-0.5), kOk, u"-0.5"),
      t("r8 a third", R8(third), kOk, u"0.333333333333333"),
      t("r8 many digits", R8(123456789012345678.0), kOk, u"1.23456789012346E+17"),
      t("r8 small", R8(1e-5), kOk, u"1E-05"),
      t("r8 100", R8(100), kOk, u"100"),
      t("r8 1e14", R8(1e14), kOk, u"100000000000000"),
      t("r8 1e15", R8(1e15), kOk, u"1E+15"),
      t("r4 0.1", R4(0.1f), kOk, u"0.1"),
      t("r4 2.5", R4(2.5f), kOk, u"2.5"),
      t("r4 2^24", R4(16777216.0f), kOk, u"1.677722E+07"),
      t("cy", Cy(12345), kOk, u"1.2345"),
      t("cy whole", Cy(-10000), kOk, u"-1"),
      t("cy fraction", Cy(1500), kOk, u"0.15"),
      t("date", Date(36527), kOk, u"1/2/2000"),
      t("date and time", Date(36527 + 54369 / 86400.0), kOk, u"1/2/2000 3:06:09 PM"),
      t("time at noon", Date(0.5), kOk, u"12:00:00 PM"),
      t("day zero", Date(0), kOk, u"12:00:00 AM"),
      t("date before day zero", Date(-1), kOk, u"12/29/1899"),
      t("last date", Date(2958465), kOk, u"12/31/9999"),
      t("time before day zero", Date(-1.25), kOk, u"12/29/1899 6:00:00 AM"),
      t("date past the last", Date(2958466), E_INVALIDARG, u""),
      t("decimal", Dec(false, 0, 0, 12345), kOk, u"12345"),
      t("decimal with trailing zeros", Dec(false, 2, 0, 150), kOk, u"1.5"),
      t("decimal small negative", Dec(true, 2, 0, 5), kOk, u"-0.05"),
      t("decimal largest", Dec(false, 0, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFULL), kOk,
        u"79228162514264337593543950335"),
      t("text", Str(u"as it is"), kOk, u"as it is"),
      t("reference to r8", by_ref_r8, kOk, u"2.5"),
  };
}

// Call this once the checks are done with the table. Only the VT_BSTR inputs have memory to free;
// VariantClear does not touch what a VT_BYREF variant points to, so the static targets stay valid
// for a later CoercionCases.
inline void ReleaseCoercions(std::vector<Coercion>& cases) {
  // The loop takes references so that the rows themselves become VT_EMPTY; clearing copies would
  // leave the rows pointing at freed strings.
  for (Coercion& c : cases) VariantClear(&c.input);
}

}  // namespace dax::test
