/*
 * Checks that integer amounts print with a fixed number of decimals, two for money and three for
 * quantities, up to the ends of the 32-bit range.
 */
#include "core/amount_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace dax {
namespace {

// For -5 the whole part is 0 and carries no sign, so the minus has to be written separately.
// INT32_MIN has no positive counterpart in 32 bits, so it cannot simply be negated.
TEST(AmountTextTest, MoneyInHundredths) {
  const std::pair<int32_t, const char*> cases[] = {{0, "0.00"},
                                                   {7, "0.07"},
                                                   {45, "0.45"},
                                                   {100, "1.00"},
                                                   {123456, "1234.56"},
                                                   {-5, "-0.05"},
                                                   {-12345, "-123.45"},
                                                   {INT32_MIN, "-21474836.48"},
                                                   {INT32_MAX, "21474836.47"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatMoney(value), text) << value;
}

// Zero prints as a bare "0", while any other value keeps all three decimals, as 1000 does in
// "1.000".
TEST(AmountTextTest, QuantityInThousandths) {
  const std::pair<int32_t, const char*> cases[] = {{0, "0"},
                                                   {1, "0.001"},
                                                   {25, "0.025"},
                                                   {250, "0.250"},
                                                   {1000, "1.000"},
                                                   {-1500, "-1.500"},
                                                   {INT32_MIN, "-2147483.648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatQuantity(value), text) << value;
}

}  // namespace
}  // namespace dax
