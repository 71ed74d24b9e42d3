// The texts and numbers the register's commands read and print: literals
// in UTF-8 made windows-1251, dates, decimal fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/register_impl.h"

namespace dax::emu {

// Literals are written in UTF-8 in the emulator; the register works in windows-1251.
std::string A(std::string_view utf8);
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool AllDigits(std::string_view s);
int Number(std::string_view s);  // of digits only
int DaysInMonth(int year, int month);
std::string DayText(const Day& d);  // "ddmmyy"
// Decimal text with at most `decimals` digits after ".", scaled to an
// integer; false on anything else.
bool ParseDecimal(std::string_view s, int decimals, int64_t& value);

}  // namespace dax::emu
