// Amounts and quantities as the register's decimal text, "." as separator.
#pragma once

#include <cstdint>
#include <string>

namespace dax {

std::string FormatMoney(int32_t hundredths);      // 0 -> "0.00", 12345 -> "123.45"
std::string FormatQuantity(int32_t thousandths);  // 0 -> "0", 1500 -> "1.500"

}  // namespace dax
