/*
 * Turns integers counted in hundredths or thousandths into decimal text without floating point, so
 * no digit is rounded. The value is widened to 64 bits, its magnitude becomes digits, the point is
 * set from the right, and the sign goes back in front before the text is cut to the capacity. The
 * two public functions differ in the number of decimals and in how they show zero.
 */
#include "core/amount_text.h"

#include <cstdlib>

namespace dax {
namespace {

// The longest int32 results, "-21474836.48" and "-2147483.648", have 12 characters and fit.
constexpr size_t kAmountCapacity = 19;

// Magnitude as digits, with int32 minimum handled through 64 bits.
std::string Digits(int64_t magnitude) {
  return std::to_string(magnitude);
}

// Digits that do not reach past the point are padded: "5" with 2 decimals gives "0.05" and "50"
// gives "0.50". Longer ones are split from the right, so "12345" gives "123" and "45". The digits
// must carry no sign, as it would be counted as one of them.
std::string WithPoint(const std::string& digits, size_t decimals) {
  if (digits.size() <= decimals) return "0." + std::string(decimals - digits.size(), '0') + digits;
  return digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
}

std::string Cut(std::string text) {
  if (text.size() > kAmountCapacity) text.resize(kAmountCapacity);
  return text;
}

}  // namespace

std::string FormatMoney(int32_t hundredths) {
  const int64_t value = hundredths;
  // The sign is left out until the padding is done: -5 gives "5", then "0.05", then "-0.05".
  const std::string body = WithPoint(Digits(std::llabs(value)), 2);
  return Cut(value < 0 ? "-" + body : body);
}

std::string FormatQuantity(int32_t thousandths) {
  const int64_t value = thousandths;
  // Without this exit zero would be padded to "0.000".
  if (value == 0) return "0";
  const std::string body = WithPoint(Digits(std::llabs(value)), 3);
  return Cut(value < 0 ? "-" + body : body);
}

}  // namespace dax
