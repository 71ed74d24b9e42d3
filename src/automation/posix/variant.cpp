// Copies and the conversions a late-bound caller's arguments need.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "automation/automation_types.h"
#include "automation/interfaces.h"

namespace {

// Converts a VARIANT holding a number, date, Boolean or string to VT_I4 or VT_BSTR, and copies
// VARIANTs together with what they own. VariantChangeType first has Dereference turn the source
// into a by-value VARIANT that still borrows the source's string, then picks ToI4 or ToBstr by the
// target type. Decimal text and DECIMAL values bound for VT_I4 meet in the Decimal struct, so they
// are rounded exactly, without passing through a double. Both entry points finish their result
// before they clear the destination, so a failed call leaves it as it was. Currency counts
// ten-thousandths, hence this scale.
constexpr int64_t kCyScale = 10000;

// Leaves *out unwritten when the value does not fit. DecimalToLong and the VT_I8 and VT_CY cases
// of ToI4 leave their final range check to it.
HRESULT ToLong(int64_t value, LONG* out) {
  if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
    return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(value);
  return S_OK;
}

// Kept apart from ToLong because a large uint64 would turn negative on the way in: the highest one
// would arrive as -1 and pass.
HRESULT UnsignedToLong(uint64_t value, LONG* out) {
  if (value > static_cast<uint64_t>(std::numeric_limits<LONG>::max())) return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(value);
  return S_OK;
}

// value / divisor, rounded half to even.
int64_t DivideRounded(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  const int64_t rest = value % divisor;
  // Doubling the remainder compares it with half the divisor in whole numbers. With divisor 10000,
  // 25000 gives quotient 2 and a tie, and stays at the even 2; -15000 gives -1 and a tie, and
  // moves to -2.
  const int64_t twice = (rest < 0 ? -rest : rest) * 2;
  if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
  return quotient;
}

// Half to even, as the system rounds every number it turns into an integer.
HRESULT RealToLong(double value, LONG* out) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return DISP_E_OVERFLOW;
  const double rounded = std::nearbyint(value);
  // The range is tested after rounding, so 2147483647.4 still fits, while 2147483647.5 rounds up
  // to 2147483648 and overflows.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(rounded);
  return S_OK;
}

// An exact decimal number: digits (no leading or trailing zeros; empty for
// zero) times ten to the exponent.
struct Decimal {
  // Normalize leaves the sign alone, so a zero may be marked negative. Code that reads a Decimal
  // has to test for empty digits before it looks at the sign.
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;

  // Has to run once the digits are collected, because the readers below count on a nonzero first
  // and last digit. "00500" with exponent -2 loses its leading zeros, then two trailing ones, and
  // ends as "5" with exponent 0.
  void Normalize() {
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
      digits.clear();
      exponent = 0;
      return;
    }
    digits.erase(0, first);
    const size_t last = digits.find_last_not_of('0');
    // Adjusted before the erase, while digits.size() still counts the trailing zeros.
    exponent += static_cast<int64_t>(digits.size() - 1 - last);
    digits.erase(last + 1);
  }
};

HRESULT DecimalToLong(const Decimal& d, LONG* out) {
  if (d.digits.empty()) {
    *out = 0;
    return S_OK;
  }
  // How many digits stand before the point: "12345" with exponent -2 has 3. A negative count means
  // a value below 0.1, which skips the rounding step and stays 0.
  const int64_t whole_digits = static_cast<int64_t>(d.digits.size()) + d.exponent;
  // The first digit is not zero, so eleven whole digits are already too many for a LONG. Ten fit
  // the int64, and ToLong judges them. This also bounds the loop when the exponent is huge.
  if (whole_digits > 10) return DISP_E_OVERFLOW;
  int64_t whole = 0;
  // Places beyond the stored digits count as zero, which applies a positive exponent: "12" with
  // exponent 2 becomes 1200.
  for (int64_t i = 0; i < whole_digits; ++i)
    whole = whole * 10 + (i < static_cast<int64_t>(d.digits.size()) ? d.digits[i] - '0' : 0);
  // The digits after the point: the first decides, the others break a tie.
  if (whole_digits >= 0 && whole_digits < static_cast<int64_t>(d.digits.size())) {
    const int first = d.digits[whole_digits] - '0';
    // With trailing zeros stripped, any further digit puts the value above the half: 2.5 rounds to
    // 2, but 2.51 to 3.
    const bool more = whole_digits + 1 < static_cast<int64_t>(d.digits.size());
    if (first > 5 || (first == 5 && (more || whole % 2 != 0))) ++whole;
  }
  return ToLong(d.negative ? -whole : whole, out);
}

bool IsSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Returns -1 for a character that is no digit of the base, so '8' fails in octal just as 'G' does
// in hexadecimal.
int DigitValue(char16_t c, int base) {
  int v = -1;
  if (IsDigit(c)) v = c - u'0';
  if (c >= u'A' && c <= u'F') v = c - u'A' + 10;
  if (c >= u'a' && c <= u'f') v = c - u'a' + 10;
  return v < base ? v : -1;
}

// "&H" or "&O" and digits: the bits of a 32-bit number, so "&HFFFFFFFF" is
// -1 as in a script's literal.
HRESULT ParseHexOrOctal(std::u16string_view text, LONG* out) {
  const int base = text[1] == u'H' || text[1] == u'h' ? 16 : 8;
  // ParseLong has already matched both prefix characters, so the view holds at least two.
  text.remove_prefix(2);
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  uint64_t value = 0;
  for (const char16_t c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return DISP_E_TYPEMISMATCH;
    value = value * base + digit;
    // Checked after each digit, so value is below 2^32 before the next multiplication and a long
    // run of digits cannot wrap the uint64.
    if (value > 0xFFFFFFFFu) return DISP_E_OVERFLOW;
  }
  *out = static_cast<LONG>(static_cast<uint32_t>(value));
  return S_OK;
}

// "[sign]digits[.digits][E[sign]digits]" with blanks around it, or a
// hexadecimal or octal number.
HRESULT ParseLong(std::u16string_view text, LONG* out) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // The prefix must come first. "-&H10" takes the decimal path instead and is refused there for
  // want of digits.
  if (text.size() >= 2 && text[0] == u'&' &&
      (text[1] == u'H' || text[1] == u'h' || text[1] == u'O' || text[1] == u'o'))
    return ParseHexOrOctal(text, out);
  Decimal d;
  size_t i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) d.negative = text[i++] == u'-';
  bool digits = false;
  for (; i < text.size() && IsDigit(text[i]); ++i, digits = true)
    d.digits += static_cast<char>(text[i]);
  if (i < text.size() && text[i] == u'.') {
    // Fraction digits join the same string and lower the exponent by one each: "12.50" is
    // collected as "1250" with exponent -2.
    for (++i; i < text.size() && IsDigit(text[i]); ++i, digits = true) {
      d.digits += static_cast<char>(text[i]);
      --d.exponent;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "", "-" and "." do
  // not.
  if (!digits) return DISP_E_TYPEMISMATCH;
  if (i < text.size() &&
      (text[i] == u'E' || text[i] == u'e' || text[i] == u'D' || text[i] == u'd')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i == text.size() || !IsDigit(text[i])) return DISP_E_TYPEMISMATCH;
    // The cap below keeps an exponent with many digits from overflowing the int64.
    int64_t power = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
      power = std::min<int64_t>(power * 10 + (text[i] - u'0'), 100000);
    // "1.5E3" comes here with digits "15" and exponent -1, and leaves with exponent 2, which is
    // 1500.
    d.exponent += negative ? -power : power;
  }
  // Malformed text is refused before the size is looked at, so "99999999999x" is a type mismatch
  // and not an overflow.
  if (i != text.size()) return DISP_E_TYPEMISMATCH;
  d.Normalize();
  return DecimalToLong(d, out);
}

// The 96-bit integer of a DECIMAL in decimal digits and its scale; false for
// a DECIMAL the system would refuse.
bool DecimalOf(const DECIMAL& value, Decimal* d) {
  if (value.scale > 28 || (value.sign != 0 && value.sign != DECIMAL_NEG)) return false;
  unsigned __int128 magnitude = (static_cast<unsigned __int128>(value.Hi32) << 64) | value.Lo64;
  std::string digits;
  // The body runs once even for zero and yields "0", which Normalize empties. Division gives the
  // lowest digit first, so each one goes in at the front.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  d->negative = value.sign == DECIMAL_NEG;
  d->digits = std::move(digits);
  // An integer of 12345 with scale 2 stands for 123.45, so the scale becomes a negative exponent.
  d->exponent = -static_cast<int64_t>(value.scale);
  d->Normalize();
  return true;
}

// Writes plain notation without an exponent. "125" with exponent -1 becomes "12.5", and "25" with
// exponent -4 is padded to "0.0025". A DECIMAL of 1.50 prints as "1.5", since Normalize has
// dropped its last zero.
std::string DecimalText(const Decimal& d) {
  if (d.digits.empty()) return "0";
  std::string text;
  const int64_t whole_digits = static_cast<int64_t>(d.digits.size()) + d.exponent;
  if (d.exponent >= 0) {
    text = d.digits + std::string(static_cast<size_t>(d.exponent), '0');
  } else if (whole_digits > 0) {
    text = d.digits.substr(0, whole_digits) + "." + d.digits.substr(whole_digits);
  } else {
    text = "0." + std::string(static_cast<size_t>(-whole_digits), '0') + d.digits;
  }
  return d.negative ? "-" + text : text;
}

// Widens character by character, which is right only for ASCII text. The caller owns the string;
// null means the allocation failed.
BSTR Allocate(std::string_view ascii) {
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
  if (text != nullptr)
    for (size_t i = 0; i < ascii.size(); ++i) text[i] = static_cast<OLECHAR>(ascii[i]);
  return text;
}

std::string CurrencyText(int64_t value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also covers the smallest int64, whose magnitude no int64 can
  // hold.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  std::string text = std::to_string(magnitude / kCyScale);
  uint64_t fraction = magnitude % kCyScale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Puts back the leading zeros that to_string leaves out: 25 becomes "0025" and prints as
    // "0.0025", while 5000 is trimmed to "5" and prints as "0.5".
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return negative ? "-" + text : text;
}

// As many significant digits as the type holds for sure, as the system
// writes them: 0.1 + 0.2 is "0.3", 1e21 is "1E+21".
std::string RealText(double value, int significant) {
  char buffer[64];
  // %G drops trailing zeros and turns to an exponent when the number needs more whole digits than
  // the precision: at 15 digits 1e14 is written out, 1e15 is "1E+15".
  std::snprintf(buffer, sizeof buffer, "%.*G", significant, value);
  return buffer;
}

// The en-US short date and long time: "1/2/2000 3:04:05 PM"; the date alone
// at midnight, the time alone on day zero.
std::string DateText(DATE date) {
  // 1 January 100 to 31 December 9999.
  if (!std::isfinite(date) || date <= -657435.0 || date >= 2958466.0) return {};
  // Truncation goes toward zero, so -1.25 splits into day -1 and a fraction of 0.25, which is 6 AM
  // on 29 December 1899.
  const double day = std::trunc(date);
  auto seconds = static_cast<int64_t>(std::nearbyint(std::fabs(date - day) * 86400.0));
  auto days = static_cast<int64_t>(day);
  // Before day zero too the fraction counts forward from the day's start.
  if (seconds >= 86400) {
    // Rounding to whole seconds can fill up the day: 1.999999 gives 86400 seconds and becomes
    // midnight of day 2.
    seconds -= 86400;
    days += 1;
  }
  // The civil calendar in 400-year eras, each starting on 1 March, counted
  // from 1 March of year 0.
  const int64_t z = days - 25569 + 719468;
  // Day 36527 gives z 730426, era 4, doe 146038, yoe 399, doy 307 and mp 10. Months count from
  // March, so mp 10 is January, which already belongs to the next calendar year: 1/2/2000.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char date_text[32];
  std::snprintf(date_text, sizeof date_text, "%d/%d/%d", static_cast<int>(m), static_cast<int>(d),
                static_cast<int>(y));
  const int hour = static_cast<int>(seconds / 3600);
  char time_text[32];
  std::snprintf(time_text, sizeof time_text, "%d:%02d:%02d %s", hour % 12 == 0 ? 12 : hour % 12,
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                hour < 12 ? "AM" : "PM");
  // Day zero at midnight must not match here; it falls to the next line and reads "12:00:00 AM".
  if (seconds == 0 && days != 0) return date_text;
  if (days == 0) return time_text;
  return std::string(date_text) + " " + time_text;
}

// Decides which error a caller sees: a listed type that cannot be converted is
// DISP_E_TYPEMISMATCH, an unlisted one DISP_E_BADVARTYPE. Source and target types are both held
// against it.
bool KnownType(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// The value a reference points at, as a plain VARIANT of the base type.
HRESULT Dereference(const VARIANT* source, VARIANT* plain) {
  if (source->vt == (VT_BYREF | VT_VARIANT)) {
    const VARIANT* inner = source->pvarVal;
    if (inner == nullptr) return E_INVALIDARG;
    // Only one VARIANT reference is followed. The inner VARIANT may still refer to a simple value,
    // such as VT_BYREF | VT_I4, which the switch below reads.
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
    source = inner;
  }
  const VARTYPE base = source->vt & ~VT_BYREF;
  // Above the low twelve bits only VT_BYREF is accepted, so array types are refused here.
  if ((source->vt & ~(VT_BYREF | 0xFFF)) != 0 || !KnownType(base)) return DISP_E_BADVARTYPE;
  // The whole struct is copied because a DECIMAL is larger than the other values. A string pointer
  // is borrowed from the source, so plain must not be cleared.
  if (!(source->vt & VT_BYREF)) {
    *plain = *source;
    plain->vt = base;
    return S_OK;
  }
  std::memset(plain, 0, sizeof *plain);
  if (source->byref == nullptr) return E_INVALIDARG;
  switch (base) {
    case VT_I1:
      plain->cVal = *source->pcVal;
      break;
    case VT_UI1:
      plain->bVal = *source->pbVal;
      break;
    case VT_I2:
      plain->iVal = *source->piVal;
      break;
    case VT_UI2:
      plain->uiVal = *source->puiVal;
      break;
    case VT_I4:
      plain->lVal = *source->plVal;
      break;
    case VT_UI4:
      plain->ulVal = *source->pulVal;
      break;
    case VT_INT:
      plain->intVal = *source->pintVal;
      break;
    case VT_UINT:
      plain->uintVal = *source->puintVal;
      break;
    case VT_I8:
      plain->llVal = *source->pllVal;
      break;
    case VT_UI8:
      plain->ullVal = *source->pullVal;
      break;
    case VT_BOOL:
      plain->boolVal = *source->pboolVal;
      break;
    case VT_R4:
      plain->fltVal = *source->pfltVal;
      break;
    case VT_R8:
      plain->dblVal = *source->pdblVal;
      break;
    case VT_DATE:
      plain->date = *source->pdate;
      break;
    case VT_CY:
      plain->cyVal = *source->pcyVal;
      break;
    case VT_DECIMAL:
      plain->decVal = *source->pdecVal;
      break;
    case VT_BSTR:
      plain->bstrVal = *source->pbstrVal;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // Set after the switch, because a DECIMAL overlays vt and copying one overwrites it.
  plain->vt = base;
  return S_OK;
}

// Expects the output of Dereference, as no case matches a type with VT_BYREF set. VT_EMPTY counts
// as 0, but VT_NULL is a type mismatch.
HRESULT ToI4(const VARIANT& v, LONG* out) {
  switch (v.vt) {
    case VT_EMPTY:
      *out = 0;
      return S_OK;
    case VT_I1:
      *out = v.cVal;
      return S_OK;
    case VT_UI1:
      *out = v.bVal;
      return S_OK;
    case VT_I2:
      *out = v.iVal;
      return S_OK;
    case VT_UI2:
      *out = v.uiVal;
      return S_OK;
    case VT_I4:
      *out = v.lVal;
      return S_OK;
    case VT_INT:
      *out = v.intVal;
      return S_OK;
    // The system keeps the 32 bits of a same-sized unsigned number.
    case VT_UI4:
      *out = static_cast<LONG>(v.ulVal);
      return S_OK;
    case VT_UINT:
      *out = static_cast<LONG>(v.uintVal);
      return S_OK;
    // 64-bit values are range-checked rather than cut: 4294967295 overflows here, yet becomes -1
    // as a VT_UI4.
    case VT_I8:
      return ToLong(v.llVal, out);
    case VT_UI8:
      return UnsignedToLong(v.ullVal, out);
    case VT_BOOL:
      *out = v.boolVal ? -1 : 0;
      return S_OK;
    case VT_R4:
      return RealToLong(v.fltVal, out);
    case VT_R8:
      return RealToLong(v.dblVal, out);
    case VT_DATE:
      return RealToLong(v.date, out);
    case VT_CY:
      return ToLong(DivideRounded(v.cyVal.int64, kCyScale), out);
    case VT_DECIMAL: {
      Decimal d;
      if (!DecimalOf(v.decVal, &d)) return E_INVALIDARG;
      return DecimalToLong(d, out);
    }
    // A null string is read as empty text, which ParseLong refuses; it does not become 0 as
    // VT_EMPTY does.
    case VT_BSTR:
      return ParseLong(v.bstrVal == nullptr
                           ? std::u16string_view()
                           : std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)),
                       out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// On success the caller owns *out. Apart from VT_BSTR, the cases only fill text, and the
// allocation at the end serves them all; VT_EMPTY leaves it empty.
HRESULT ToBstr(const VARIANT& v, USHORT flags, BSTR* out) {
  std::string text;
  switch (v.vt) {
    case VT_EMPTY:
      break;
    case VT_I1:
      text = std::to_string(static_cast<int>(v.cVal));
      break;
    case VT_UI1:
      text = std::to_string(v.bVal);
      break;
    case VT_I2:
      text = std::to_string(v.iVal);
      break;
    case VT_UI2:
      text = std::to_string(v.uiVal);
      break;
    case VT_I4:
      text = std::to_string(v.lVal);
      break;
    case VT_UI4:
      text = std::to_string(v.ulVal);
      break;
    case VT_INT:
      text = std::to_string(v.intVal);
      break;
    case VT_UINT:
      text = std::to_string(v.uintVal);
      break;
    case VT_I8:
      text = std::to_string(v.llVal);
      break;
    case VT_UI8:
      text = std::to_string(v.ullVal);
      break;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL)
        text = v.boolVal ? "True" : "False";
      else
        text = v.boolVal ? "-1" : "0";
      break;
    case VT_R4:
      text = RealText(v.fltVal, 7);
      break;
    case VT_R8:
      text = RealText(v.dblVal, 15);
      break;
    case VT_DATE:
      text = DateText(v.date);
      // Empty text is how DateText reports a date out of range; a valid date yields at least a
      // date or a time.
      if (text.empty()) return E_INVALIDARG;
      break;
    case VT_CY:
      text = CurrencyText(v.cyVal.int64);
      break;
    case VT_DECIMAL: {
      Decimal d;
      if (!DecimalOf(v.decVal, &d)) return E_INVALIDARG;
      text = DecimalText(d);
      break;
    }
    case VT_BSTR:
      // A null string stays null and succeeds, so it has to return before null is taken as a lack
      // of memory. Other strings are copied by stored length, which keeps embedded nulls.
      if (v.bstrVal == nullptr) {
        *out = nullptr;
        return S_OK;
      }
      *out = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
      return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  *out = Allocate(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace

extern "C" {

// The destination must already be a valid VARIANT, because its old content is released through
// VariantClear.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
    // The reference is taken before the destination is cleared. If both hold the same object,
    // clearing first could drop its last reference.
    source->punkVal->AddRef();
  }
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  VARIANT plain;
  HRESULT hr = Dereference(source, &plain);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  result.vt = type;
  switch (type) {
    case VT_I4:
      hr = ToI4(plain, &result.lVal);
      break;
    case VT_BSTR:
      hr = ToBstr(plain, flags, &result.bstrVal);
      break;
    default:
      hr = KnownType(type) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
      break;
  }
  if (FAILED(hr)) return hr;
  // Cleared only now, since destination and source may be the same VARIANT and plain borrows its
  // string until the conversion is done.
  VariantClear(destination);
  *destination = result;
  return S_OK;
}

}  // extern "C"
