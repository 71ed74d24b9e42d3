// Reading the fields of the last answer by number.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "api/func.h"
#include "api/method_guard.h"
#include "core/answer.h"
#include "core/hex.h"
#include "link/exchange.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

// The checks every field reader makes; the field text when they pass, valid
// until the answer changes.
bool FieldFor(DriverState& s, LONG num, std::string_view& field) {
  s.LastError = 0;
  if (!s.LinkOpen) {
    s.LastError = result::kNotOpen;
    return false;
  }
  if (num < 1 || num > IndexedFieldCount(s)) {
    s.LastError = result::kBadFieldNumber;
    return false;
  }
  field = IndexedField(s, num);
  return true;
}

[[noreturn]] void NotANumber(const std::string& text) {
  throw std::invalid_argument("'" + text + "' is not a valid number");
}

// Optional sign, then digits with at most one decimal point; scaled by
// 10^decimals, the fraction rounded half away from zero. Anything else, and
// a value outside the 64-bit range, fails.
int64_t ParseDecimal(const std::string& text, int decimals) {
  size_t i = 0;
  const bool negative = i < text.size() && (text[i] == '-' || text[i] == '+') && text[i++] == '-';
  // The magnitude in units of 10^-decimals; a negative value may reach 2^63.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  const auto grow = [&](uint64_t& value, int digit) {
    if (value > (limit - static_cast<uint64_t>(digit)) / 10) NotANumber(text);
    value = value * 10 + static_cast<uint64_t>(digit);
  };
  uint64_t magnitude = 0;
  int fraction_digits = 0;
  bool any_digit = false;
  bool round_up = false;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') NotANumber(text);
    any_digit = true;
    const int digit = c - '0';
    // Whole and fraction digits make one number; missing decimals follow.
    if (!seen_point) {
      grow(magnitude, digit);
    } else if (fraction_digits < decimals) {
      grow(magnitude, digit);
      ++fraction_digits;
    } else if (fraction_digits == decimals) {
      round_up = digit >= 5;
      ++fraction_digits;
    }
  }
  if (!any_digit) NotANumber(text);
  for (int d = std::min(fraction_digits, decimals); d < decimals; ++d) grow(magnitude, 0);
  if (round_up) {
    if (magnitude == limit) NotANumber(text);
    ++magnitude;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == limit ? std::numeric_limits<int64_t>::min()
                            : -static_cast<int64_t>(magnitude);
}

// The field with its first "." taken out; 184 when it has none.
bool WithoutPoint(DriverState& s, std::string& field) {
  const size_t point = field.find('.');
  if (point == std::string::npos) {
    s.LastError = result::kBadDataType;
    return false;
  }
  field.erase(point, 1);
  return true;
}

}  // namespace

HRESULT TFunc::GetFldsCount(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    const DriverState& s = Driver();
    return s.AnswerLength == 0 ? 0 : static_cast<LONG>(IndexedFieldCount(s));
  });
}

HRESULT TFunc::GetFldStr(LONG Num, BSTR* RetVal) {
  return RunStringMethod(RetVal, [&] {
    std::string_view field;
    if (!FieldFor(Driver(), Num, field)) return std::u16string();
    return codepage::AnsiToWide(field);
  });
}

HRESULT TFunc::GetFldByte(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    std::string_view field;
    if (!FieldFor(Driver(), Num, field)) return 0;
    return static_cast<LONG>(HexToByte(field).value);
  });
}

HRESULT TFunc::GetFldWord(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    std::string_view field;
    if (!FieldFor(Driver(), Num, field)) return 0;
    return static_cast<LONG>(HexToWord(field).value);
  });
}

HRESULT TFunc::GetFldInt(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    DriverState& s = Driver();
    std::string_view view;
    if (!FieldFor(s, Num, view)) return 0;
    std::string field(view);
    if (!WithoutPoint(s, field)) return 0;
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
    std::string_view view;
    if (!FieldFor(s, Num, view)) return 0;
    const std::string field(view);
    if (field.find('.') == std::string::npos) {
      s.LastError = result::kBadDataType;
      return 0;
    }
    return ParseDecimal(field, 4);
  });
}

}  // namespace dax
