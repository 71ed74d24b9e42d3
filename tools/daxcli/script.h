// The daxcli script language: one call per line, a method name optionally
// followed by comma-separated arguments. An argument is an integer literal
// (optional sign, decimal digits or &H and hex digits) or a string
// expression: double-quoted literals, Chr(n) and ChrW(n) joined by &.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daxcli/method_info.h"

namespace dax::cli {

struct Value {
  bool is_text = false;
  int32_t integer = 0;
  std::u16string text;
};

struct Call {
  std::string name;
  std::vector<Value> args;
  size_t name_column = 0;           // where the name starts, from 1
  std::vector<size_t> arg_columns;  // where each argument starts, from 1
};

// No method takes nearly this many; a line with more is refused as it is
// read, before it can fill the memory.
inline constexpr size_t kMaxArguments = 64;

// Names that stand for values of the run, such as the emulator's address.
struct Symbols {
  std::optional<std::u16string> emu_host;
  std::optional<int32_t> emu_port;
  std::optional<std::u16string> emu_serial;
};

struct ParsedLine {
  enum class Kind { Empty, Call, Error };
  Kind kind = Kind::Empty;
  Call call;
  std::string error;  // what is wrong
  size_t column = 0;  // where, from 1
};

// One line of UTF-8 text, without its line end.
ParsedLine ParseLine(std::string_view line, const Symbols& symbols);

// Checks the arguments of a call against the method's parameters; returns
// what is wrong, or nothing when the call can be made.
std::optional<std::string> CheckArguments(const MethodInfo& method, const Call& call);

}  // namespace dax::cli
