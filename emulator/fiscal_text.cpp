/*
 * Converts between the register's numbers and their text. Decimal values are held as scaled
 * integers, hundredths for amounts and thousandths for counts, so that no floating point is
 * involved.
 */
#include "emulator/fiscal_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace dax::emu {
namespace {

// decimals must be at least 1. With two of them, -5 is split into "0" and "5", the fraction is
// padded to "05", and the result is "-0.05".
std::string Scaled(int64_t v, int decimals) {
  const bool negative = v < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string text = std::to_string(magnitude / scale);
  std::string frac = std::to_string(magnitude % scale);
  text += "." + std::string(decimals - frac.size(), '0') + frac;
  return negative ? "-" + text : text;
}

}  // namespace

std::string A(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

std::string Fmt(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  // Longer results are cut to 127 bytes.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// True for empty text as well, so callers that need a digit must test for that.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Overflow is not checked; up to nine digits fit.
int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be 1 to 12, as it indexes the table.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string DayText(const Day& d) {
  return Fmt("%02d%02d%02d", d.day, d.month, d.year % 100);
}

bool ParseDecimal(std::string_view s, int decimals, int64_t& value) {
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  // Twelve whole digits with up to six decimals stay within int64_t. One side of the point may be
  // empty, as in "5." or ".5", but not both.
  if ((whole.empty() && fraction.empty()) || whole.size() > 12 ||
      fraction.size() > static_cast<size_t>(decimals) || !AllDigits(whole) || !AllDigits(fraction))
    return false;
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  // Missing decimals count as zeros: "12.5" with two decimals goes 12, 125, 1250.
  for (int i = 0; i < decimals; ++i)
    v = v * 10 + (static_cast<size_t>(i) < fraction.size() ? fraction[i] - '0' : 0);
  value = negative ? -v : v;
  return true;
}

std::string FormatAmount(int64_t hundredths) {
  return Scaled(hundredths, 2);
}
std::string FormatCount(int64_t thousandths) {
  return Scaled(thousandths, 3);
}

}  // namespace dax::emu
