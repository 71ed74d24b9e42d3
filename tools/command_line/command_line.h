// A command line as GNU tools read it, from one table per program: the same
// rows give getopt_long its options and --help its text, so neither can
// leave an option out.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dax::command_line {

// What a program does with an option's value: an error message for a bad
// one, empty when it is taken.
using Take = std::function<std::string(const std::string& value)>;

// The usual takes: the value kept, added to a list, or the flag set.
Take Store(std::string& to);
Take Append(std::vector<std::string>& to);
Take Set(bool& flag);

struct Option {
  std::string_view name;   // the long name, without "--"
  char letter = 0;         // the short name, 0 for none
  std::string_view value;  // the value's name in the help ("FILE"); empty for a flag
  std::string_view help;   // '\n' starts another line of it
  Take take;
};

struct Program {
  std::string_view name;
  std::string_view operands;  // after "[OPTION]..." in the usage line
  std::string_view about;     // between the usage line and the options
  std::span<const Option> options;
  std::string_view epilogue;  // after the options
};

// The version of the project, which every program reports.
std::string_view ProjectVersion();

// The --help text.
std::string Usage(const Program& program);

// Prints "NAME: MESSAGE" and the pointer to --help to `err`; returns the exit
// status of a usage error, 2.
int UsageError(const Program& program, std::string_view message, std::ostream& err);
int UsageError(const Program& program, std::string_view message);

struct Parsed {
  std::optional<int> exit;  // set: end now with this status
  std::vector<std::string> operands;
};

// Reads argv through getopt_long: --opt=value and --opt value, a unique
// prefix of a long name, "--" ending the options. --help (and -h) prints
// the usage on `out` and ends with 0; --version, unless the table has its
// own, prints "NAME VERSION" and ends with 0; a usage error (an unknown
// option, a value missing or refused) ends with 2 after one line on `err`.
Parsed Parse(const Program& program, int argc, char** argv, std::ostream& out, std::ostream& err);
Parsed Parse(const Program& program, int argc, char** argv);

}  // namespace dax::command_line
