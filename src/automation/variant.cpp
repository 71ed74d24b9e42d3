// Copies and the conversions a late-bound caller's arguments need.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "automation/automation_types.h"
#include "automation/interfaces.h"

namespace {

// Copies VARIANTs and converts a small set of types to VT_I4 or VT_BSTR. VariantChangeType passes
// the source through Dereference, which yields a by-value VARIANT that borrows any string, and
// hands that to ToI4 or ToBstr. Whatever becomes an integer is rounded half to even, be it
// currency, a double or text. The destination is replaced only after everything that can fail has
// succeeded. Currency is held in ten-thousandths, which this constant expresses.
constexpr int64_t kCyScale = 10000;

// Leaves *out untouched on overflow. Parsed text and rounded currency both get their range check
// here.
HRESULT ToLong(int64_t value, LONG* out) {
  if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
    return DISP_E_OVERFLOW;
  *out = static_cast<LONG>(value);
  return S_OK;
}

// value / divisor, rounded half to even.
int64_t DivideRounded(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  const int64_t rest = value % divisor;
  // Twice the remainder against the divisor tells below, at or above half without fractions. For
  // 35000 over 10000 the quotient is 3 with a tie, and the odd 3 moves to 4; 25000 stays at 2.
  const int64_t twice = (rest < 0 ? -rest : rest) * 2;
  if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
  return quotient;
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t';
}

// "[sign]digits[.digits]" with blanks around it; the fraction rounds half to
// even.
HRESULT ParseLong(std::u16string_view text, LONG* out) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // The sign is set aside and applied at the very end, so rounding works on the magnitude: "-2.5"
  // gives 2 and then -2, "-3.5" gives -4.
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  int64_t whole = 0;
  size_t i = 0;
  bool digits = false;
  bool too_big = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    digits = true;
    whole = whole * 10 + (text[i] - u'0');
    // Holding the value at 2^40 keeps any number of digits from overflowing the int64. The scan
    // goes on regardless, so that bad characters further on are still found.
    if (whole > (int64_t{1} << 40)) {
      too_big = true;
      whole = int64_t{1} << 40;
    }
  }
  int first = -1;  // first fraction digit
  bool rest_nonzero = false;
  if (i < text.size() && text[i] == u'.') {
    for (++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      digits = true;
      // Only the first fraction digit and whether anything nonzero follows matter for rounding:
      // "2.500" is a tie and gives 2, "2.501" gives 3.
      if (first < 0)
        first = text[i] - u'0';
      else if (text[i] != u'0')
        rest_nonzero = true;
    }
  }
  // Syntax is judged before size, so a long number with a stray letter is a type mismatch and not
  // an overflow. "5." and ".5" are accepted, a lone "." is not.
  if (!digits || i != text.size()) return DISP_E_TYPEMISMATCH;
  if (too_big) return DISP_E_OVERFLOW;
  if (first > 5 || (first == 5 && (rest_nonzero || whole % 2 != 0))) ++whole;
  return ToLong(negative ? -whole : whole, out);
}

// The caller owns the result, and null means the allocation failed. Each char is widened as it is,
// so the input has to be ASCII.
BSTR Allocate(std::string_view ascii) {
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
  if (text != nullptr)
    for (size_t i = 0; i < ascii.size(); ++i) text[i] = static_cast<OLECHAR>(ascii[i]);
  return text;
}

std::string CurrencyText(int64_t value) {
  const bool negative = value < 0;
  // Unsigned negation is defined for the smallest int64 too, where negating the signed value would
  // overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : value;
  std::string text = std::to_string(magnitude / kCyScale);
  uint64_t fraction = magnitude % kCyScale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Pads to four places before trimming: 500 becomes "0500", then "05", so the value prints as
    // "0.05". The trimming stops because a nonzero fraction has a nonzero digit.
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return negative ? "-" + text : text;
}

// Plain to_chars gives the shortest text that reads back as the same double, so 0.1 is "0.1" and
// 0.1 + 0.2 is "0.30000000000000004". It writes no terminating null, hence the string is built
// from the end pointer.
std::string DoubleText(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// A listed type is not necessarily convertible: VT_DATE passes here and then ends as
// DISP_E_TYPEMISMATCH in ToI4 and ToBstr. Types not listed give DISP_E_BADVARTYPE.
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
    case VT_UI1:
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
    // A reference to a VARIANT is followed once; the inner one may be a reference to a simple
    // value, but not to another VARIANT.
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
    source = inner;
  }
  const VARTYPE base = source->vt & ~VT_BYREF;
  // Refuses every flag above the low twelve bits except VT_BYREF, arrays among them.
  if ((source->vt & ~(VT_BYREF | 0xFFF)) != 0 || !KnownType(base)) return DISP_E_BADVARTYPE;
  std::memset(plain, 0, sizeof *plain);
  plain->vt = base;
  if (!(source->vt & VT_BYREF)) {
    // Eight bytes hold the value of each type that KnownType lets through. A larger type added
    // there would be cut short here.
    std::memcpy(&plain->llVal, &source->llVal, sizeof plain->llVal);
    return S_OK;
  }
  if (source->byref == nullptr) return E_INVALIDARG;
  switch (base) {
    case VT_I2:
      plain->iVal = *source->piVal;
      break;
    case VT_I4:
      plain->lVal = *source->plVal;
      break;
    case VT_UI1:
      plain->bVal = *source->pbVal;
      break;
    case VT_BOOL:
      plain->boolVal = *source->pboolVal;
      break;
    case VT_R8:
      plain->dblVal = *source->pdblVal;
      break;
    case VT_CY:
      plain->cyVal = *source->pcyVal;
      break;
    case VT_BSTR:
      // Only the pointer is taken over; the string still belongs to the caller, so plain must not
      // be cleared.
      plain->bstrVal = *source->pbstrVal;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Works on what Dereference produced. VT_EMPTY is 0, whereas VT_NULL and a null string are type
// mismatches, the latter because ParseLong finds no digits.
HRESULT ToI4(const VARIANT& v, LONG* out) {
  switch (v.vt) {
    case VT_EMPTY:
      *out = 0;
      return S_OK;
    case VT_I2:
      *out = v.iVal;
      return S_OK;
    case VT_I4:
      *out = v.lVal;
      return S_OK;
    case VT_UI1:
      *out = v.bVal;
      return S_OK;
    case VT_BOOL:
      *out = v.boolVal ? -1 : 0;
      return S_OK;
    case VT_R8: {
      // NaN would slip through the range test below, since its comparisons are false, and the cast
      // would then be undefined.
      if (std::isnan(v.dblVal)) return DISP_E_OVERFLOW;
      const double rounded = std::nearbyint(v.dblVal);
      if (rounded < -2147483648.0 || rounded > 2147483647.0) return DISP_E_OVERFLOW;
      *out = static_cast<LONG>(rounded);
      return S_OK;
    }
    case VT_CY:
      return ToLong(DivideRounded(v.cyVal.int64, kCyScale), out);
    case VT_BSTR:
      return ParseLong(v.bstrVal == nullptr
                           ? std::u16string_view()
                           : std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)),
                       out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// *out belongs to the caller on success. VT_EMPTY leaves text empty and takes the common path
// through Allocate.
HRESULT ToBstr(const VARIANT& v, USHORT flags, BSTR* out) {
  std::string text;
  switch (v.vt) {
    case VT_EMPTY:
      break;
    case VT_I2:
      text = std::to_string(v.iVal);
      break;
    case VT_I4:
      text = std::to_string(v.lVal);
      break;
    case VT_UI1:
      text = std::to_string(v.bVal);
      break;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL)
        text = v.boolVal ? "True" : "False";
      else
        text = v.boolVal ? "-1" : "0";
      break;
    case VT_R8:
      text = DoubleText(v.dblVal);
      break;
    case VT_CY:
      text = CurrencyText(v.cyVal.int64);
      break;
    case VT_BSTR:
      // Null in, null out, with S_OK; without this early return the null would be reported as a
      // lack of memory.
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

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  // The copy is completed first, so a failed string allocation returns with the destination
  // unchanged, and an object held by both sides gains its reference before the old one is dropped.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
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
  // The conversion no longer needs the source by now, so a caller may convert a VARIANT in place.
  // The destination takes over the new string from result.
  VariantClear(destination);
  *destination = result;
  return S_OK;
}

}  // extern "C"
