// Reading the fields of the last answer by number.
#include <limits>
#include <stdexcept>

#include "api/func.h"
#include "api/method_guard.h"
#include "core/answer.h"
#include "core/exchange.h"
#include "core/hex.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

constexpr int32_t kBadFieldNumber = 183;
constexpr int32_t kNotDecimal = 184;

// The checks every field reader makes; the field text when they pass.
bool FieldFor(DriverState& s, LONG num, std::string& field) {
  s.LastError = 0;
  if (!s.LinkOpen) {
    s.LastError = kNoLink;
    return false;
  }
  if (num < 1 || num > CountDelimiters(s)) {
    s.LastError = kBadFieldNumber;
    return false;
  }
  field = ExtractField(s, num);
  return true;
}

[[noreturn]] void NotANumber(const std::string& text) {
  throw std::invalid_argument("'" + text + "' is not a valid number");
}

// Optional sign, then digits with at most one decimal point; scaled by
// 10^decimals, the fraction rounded half away from zero. Anything else fails.
int64_t ParseDecimal(const std::string& text, int decimals) {
  size_t i = 0;
  const bool negative = i < text.size() && (text[i] == '-' || text[i] == '+') && text[i++] == '-';
  int64_t whole = 0;
  int64_t fraction = 0;
  int fraction_digits = 0;
  bool any_digit = false;
  bool round_up = false;
  bool seen_point = false;
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100000;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') NotANumber(text);
    any_digit = true;
    const int digit = c - '0';
    if (!seen_point) {
      whole = whole * 10 + digit;
      if (whole > kLimit) NotANumber(text);
    } else if (fraction_digits < decimals) {
      fraction = fraction * 10 + digit;
      ++fraction_digits;
    } else if (fraction_digits == decimals) {
      round_up = digit >= 5;
      ++fraction_digits;
    }
  }
  if (!any_digit) NotANumber(text);
  int64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  for (int d = std::min(fraction_digits, decimals); d < decimals; ++d) fraction *= 10;
  const int64_t magnitude = whole * scale + fraction + (round_up ? 1 : 0);
  return negative ? -magnitude : magnitude;
}

// The field with its first "." taken out; 184 when it has none.
bool WithoutPoint(DriverState& s, std::string& field) {
  const size_t point = field.find('.');
  if (point == std::string::npos) {
    s.LastError = kNotDecimal;
    return false;
  }
  field.erase(point, 1);
  return true;
}

}  // namespace

HRESULT TFunc::GetFldsCount(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    const DriverState& s = Driver();
    return s.AnswerLength == 0 ? 0 : static_cast<LONG>(CountDelimiters(s));
  });
}

HRESULT TFunc::GetFldStr(LONG Num, BSTR* RetVal) {
  return RunStringMethod(RetVal, [&] {
    std::string field;
    if (!FieldFor(Driver(), Num, field)) return std::u16string();
    return codepage::AnsiToWide(field);
  });
}

HRESULT TFunc::GetFldByte(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    std::string field;
    if (!FieldFor(Driver(), Num, field)) return 0;
    return static_cast<LONG>(HexToByte(field).value);
  });
}

HRESULT TFunc::GetFldWord(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    std::string field;
    if (!FieldFor(Driver(), Num, field)) return 0;
    return static_cast<LONG>(HexToWord(field).value);
  });
}

HRESULT TFunc::GetFldInt(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    DriverState& s = Driver();
    std::string field;
    if (!FieldFor(s, Num, field) || !WithoutPoint(s, field)) return 0;
    if (field.find('.') != std::string::npos) NotANumber(field);
    const int64_t value = ParseDecimal(field, 0);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      NotANumber(field);
    return static_cast<LONG>(value);
  });
}

HRESULT TFunc::GetFldFloat(LONG Num, CY* RetVal) {
  return RunCurrencyMethod(RetVal, [&]() -> int64_t {
    DriverState& s = Driver();
    std::string field;
    if (!FieldFor(s, Num, field)) return 0;
    if (field.find('.') == std::string::npos) {
      s.LastError = kNotDecimal;
      return 0;
    }
    return ParseDecimal(field, 4);
  });
}

}  // namespace dax
