/*
 * Turns one option table into both the --help text and the reading of argv. Usage and Parse build
 * the same row list, the program's own options first and the built-in help and version after them,
 * and Parse uses a row's index to find it again from getopt_long's answer. Each value goes to its
 * row's Take, which stores it through a reference or returns an error message. Parse stops at the
 * first error or built-in row and sets the exit status; operands are collected only when the whole
 * scan succeeds.
 */
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace dax::command_line {
namespace {

// getopt_long's value for the option of row i; above every letter.
constexpr int kRowBase = 256;

const Option kHelp{"help", 'h', "", "this help, then exit", {}};
const Option kVersion{"version", 0, "", "the version, then exit", {}};

bool HasOwn(const Program& program, std::string_view name) {
  return std::any_of(program.options.begin(), program.options.end(),
                     [name](const Option& o) { return o.name == name; });
}

// The table's rows followed by the ones the parser answers itself.
std::vector<const Option*> Rows(const Program& program) {
  // The pointers lead into program.options, so the table must outlive the list.
  std::vector<const Option*> rows;
  for (const Option& o : program.options) rows.push_back(&o);
  if (!HasOwn(program, kHelp.name)) rows.push_back(&kHelp);
  if (!HasOwn(program, kVersion.name)) rows.push_back(&kVersion);
  return rows;
}

std::string Left(const Option& o) {
  // Both prefixes are eight characters wide, so the long names line up with or without a letter.
  std::string left = o.letter != 0 ? std::string("  -") + o.letter + ", --" : "      --";
  left += o.name;
  if (!o.value.empty()) left += " " + std::string(o.value);
  return left;
}

// "--name" for a long option as written ("--name=value" loses its value),
// "-x" for a letter.
std::string Written(const char* arg) {
  const std::string text = arg != nullptr ? arg : "";
  return text.substr(0, text.find('='));
}

}  // namespace

// The Take holds a reference, so the target must outlive it; a repeated option leaves the last
// value.
Take Store(std::string& to) {
  return [&to](const std::string& value) {
    to = value;
    return std::string();
  };
}

Take Append(std::vector<std::string>& to) {
  return [&to](const std::string& value) {
    to.push_back(value);
    return std::string();
  };
}

Take Set(bool& flag) {
  return [&flag](const std::string&) {
    flag = true;
    return std::string();
  };
}

std::string_view ProjectVersion() {
  return DAX_VERSION;
}

std::string Usage(const Program& program) {
  const std::vector<const Option*> rows = Rows(program);
  // Help starts in one column; a longer left side puts it on the next line.
  constexpr size_t kMaxColumn = 30;
  constexpr size_t kWidth = 79;
  size_t column = 0;
  // The longest left side plus two blanks sets the column: "  -h, --help" has 12 characters and
  // asks for 14.
  for (const Option* o : rows) column = std::max(column, Left(*o).size() + 2);
  column = std::min(column, kMaxColumn);

  std::ostringstream text;
  text << "usage: " << program.name << " [OPTION]...";
  if (!program.operands.empty()) text << " " << program.operands;
  text << "\n";
  if (!program.about.empty()) text << "\n" << program.about << "\n";
  text << "\n";
  for (const Option* o : rows) {
    std::string line = Left(*o);
    if (line.size() + 2 > column) {
      text << line << "\n";
      line.clear();
    }
    std::string_view help = o->help;
    // The first pass runs even for an empty help text, or the option's left side would not be
    // printed.
    for (bool first = true; first || !help.empty(); first = false) {
      size_t end = std::min(help.find('\n'), help.size());
      // A line too long for the terminal breaks at its last space that fits.
      if (end > kWidth - column) {
        // Searches one character more than fits, so a space just past the edge counts: at column
        // 30, 49 characters fit and a space at index 49 still gives a full line. With no such
        // space the text runs on past the width.
        const size_t space = help.substr(0, kWidth - column + 1).rfind(' ');
        if (space != std::string_view::npos && space > 0) end = space;
      }
      line.resize(column, ' ');
      text << line << help.substr(0, end) << "\n";
      line.clear();
      // Skips the newline or space at the break; on the last piece end is already the size, hence
      // the min.
      help.remove_prefix(std::min(end + 1, help.size()));
    }
  }
  if (!program.epilogue.empty()) text << "\n" << program.epilogue << "\n";
  return text.str();
}

int UsageError(const Program& program, std::string_view message, std::ostream& err) {
  err << program.name << ": " << message << "\nTry '" << program.name
      << " --help' for more information.\n"
      << std::flush;
  return 2;
}

int UsageError(const Program& program, std::string_view message) {
  return UsageError(program, message, std::cerr);
}

// Takes run as their options are met, so those before an error or --help have already stored their
// values. The scan uses getopt's process-wide variables, so two parses must not overlap.
Parsed Parse(const Program& program, int argc, char** argv, std::ostream& out, std::ostream& err) {
  const std::vector<const Option*> rows = Rows(program);
  std::vector<std::string> names;  // NUL-terminated copies for getopt_long
  // longs keeps c_str() pointers into these strings; a reallocation could move them and leave the
  // pointers dangling.
  names.reserve(rows.size());
  std::vector<option> longs;
  // ':' first: a missing value is told apart from an unknown option.
  std::string letters = ":";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Option& o = *rows[i];
    names.emplace_back(o.name);
    longs.push_back({names.back().c_str(), o.value.empty() ? no_argument : required_argument,
                     nullptr, kRowBase + static_cast<int>(i)});
    if (o.letter != 0) letters += std::string(1, o.letter) + (o.value.empty() ? "" : ":");
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  // The first match wins, so a table row that uses 'h' keeps it ahead of the built-in help.
  auto row_of_letter = [&](int letter) -> int {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->letter == letter) return static_cast<int>(i);
    return -1;
  };
  auto name_of = [&](int code) -> std::string {
    if (code >= kRowBase) return "--" + std::string(rows[code - kRowBase]->name);
    const int row = row_of_letter(code);
    return row >= 0 ? "-" + std::string(1, static_cast<char>(code)) : Written(argv[optind - 1]);
  };

  Parsed parsed;
  auto fail = [&](const std::string& message) {
    parsed.exit = UsageError(program, message, err);
    return parsed;
  };
  optind = 0;  // a fresh scan, also for a second parse in one process
  opterr = 0;  // the messages are ours
  for (;;) {
    const int code = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == ':') return fail("missing value after " + name_of(optopt));
    if (code == '?') {
      // For a flag written as --name=value, optopt holds the row's code; for an unknown or
      // ambiguous long name it is 0.
      if (optopt >= kRowBase) return fail(name_of(optopt) + " takes no value");
      if (optopt != 0) return fail("unknown option -" + std::string(1, static_cast<char>(optopt)));
      const std::string written = Written(argv[optind - 1]);
      std::string matches;
      for (const Option* o : rows)
        if (("--" + std::string(o->name)).rfind(written, 0) == 0)
          matches += " --" + std::string(o->name);
      // With --verbose and --version in the table, "--ver" matches both and is reported as
      // ambiguous. A bare "--" before '=' would match every row, hence the length test.
      if (written.size() > 2 && !matches.empty())
        return fail("ambiguous option " + written + " (" + matches.substr(1) + ")");
      return fail("unknown option " + written);
    }
    const int row = code >= kRowBase ? code - kRowBase : row_of_letter(code);
    const Option& o = *rows[static_cast<size_t>(row)];
    // Compared by address: a table's own "help" row is a different object and goes to its Take
    // below.
    if (&o == &kHelp) {
      out << Usage(program) << std::flush;
      parsed.exit = 0;
      return parsed;
    }
    if (&o == &kVersion) {
      out << program.name << " " << ProjectVersion() << "\n" << std::flush;
      parsed.exit = 0;
      return parsed;
    }
    const std::string error = o.take ? o.take(optarg != nullptr ? optarg : "") : "";
    if (!error.empty()) return fail(error);
  }
  // By default GNU getopt_long has moved the operands behind the options by now, so they start at
  // optind.
  for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[i]);
  return parsed;
}

Parsed Parse(const Program& program, int argc, char** argv) {
  return Parse(program, argc, argv, std::cout, std::cerr);
}

}  // namespace dax::command_line
