// The shared command-line parser, on a small table of its own.
#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dax::command_line {
namespace {

// Where the table's options leave their values, so a test can see what the parser passed on.
struct Seen {
  std::string record;
  std::vector<std::string> libs;
  bool json = false;
  std::string port;
};

struct Outcome {
  Parsed parsed;
  Seen seen;
  std::string out, err;
};

// Runs Parse as a program's main would and gathers everything it produced. The arguments are taken
// by value because the name is put in front of them and argv needs writable characters.
Outcome ParseArgs(std::vector<std::string> args) {
  Outcome run;
  // The table's setters keep references into run, so it must stay in place until Parse returns.
  Seen& s = run.seen;
  const Option table[] = {
      {"record", 0, "FILE", "the trace file", Store(s.record)},
      {"register", 0, "LIB", "a library;\nrepeatable", Append(s.libs)},
      {"json", 'j', "", "JSON lines", Set(s.json)},
      {"port", 'p', "N",
       "the port it listens on, from 1 to 65535; 0 picks a free one and prints it",
       [&s](const std::string& v) {
         // An empty return accepts the value; other text is the refusal that Parse reports after
         // the program's name.
         s.port = v;
         return v.find_first_not_of("0123456789") == std::string::npos ? "" : "bad port " + v;
       }},
  };
  const Program program{"prog", "[FILE]", "Does things.", table, "Ends."};
  // This comes before the pointers are collected, as the insertion moves the strings and would
  // leave earlier pointers dangling.
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // argv ends with a null pointer, as in main, and the count passed to Parse leaves it out.
  argv.push_back(nullptr);
  std::ostringstream out, err;
  run.parsed = Parse(program, static_cast<int>(args.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string Refusal(const std::string& message) {
  return "prog: " + message + "\nTry 'prog --help' for more information.\n";
}

TEST(CommandLineTest, TakesOptionsAsGnuToolsDo) {
  struct Case {
    std::vector<std::string> args;
    std::string record;
    std::vector<std::string> libs;
    bool json;
    std::string port;
    std::vector<std::string> operands;
  };
  // In "-jp 7" the j takes no value, so p is read from the same word and takes the next argument.
  // "--register=a=b" is split at the first "=" only. A repeated option calls its setter again:
  // Append keeps both values, while the port keeps the last, 8.
  const Case cases[] = {
      {{"--record=a.trace", "s"}, "a.trace", {}, false, "", {"s"}},
      {{"--record", "a.trace"}, "a.trace", {}, false, "", {}},
      {{"--rec=x"}, "x", {}, false, "", {}},  // a unique prefix
      {{"--record="}, "", {}, false, "", {}},
      {{"--register=a=b", "--register", "c"}, "", {"a=b", "c"}, false, "", {}},
      {{"s", "-j"}, "", {}, true, "", {"s"}},  // options after operands
      {{"-", "--json"}, "", {}, true, "", {"-"}},
      {{"--", "--json", "-p"}, "", {}, false, "", {"--json", "-p"}},
      {{"-jp", "7"}, "", {}, true, "7", {}},
      {{"-p7", "--port", "8"}, "", {}, false, "8", {}},
  };
  for (const Case& c : cases) {
    const Outcome run = ParseArgs(c.args);
    SCOPED_TRACE(c.args.front());
    // An empty exit means that the program should carry on with its work.
    EXPECT_FALSE(run.parsed.exit.has_value()) << run.err;
    EXPECT_EQ(run.seen.record, c.record);
    EXPECT_EQ(run.seen.libs, c.libs);
    EXPECT_EQ(run.seen.json, c.json);
    EXPECT_EQ(run.seen.port, c.port);
    EXPECT_EQ(run.parsed.operands, c.operands);
    EXPECT_EQ(run.out + run.err, "");
  }
}

// One line saying what is wrong and where to read more, exit status 2.
TEST(CommandLineTest, RefusesUsageErrorsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // "--re" fits both --record and --register and is refused, while "--rec" above fits one. In the
  // last row the first port is accepted and the second refused, so each occurrence is checked.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus=1", "--json"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--re=x"}, "ambiguous option --re (--record --register)"},
      {{"--record"}, "missing value after --record"},
      {{"-j", "-p"}, "missing value after -p"},
      {{"--json=1"}, "--json takes no value"},
      {{"--port=8", "--port=x1"}, "bad port x1"},
  };
  for (const Case& c : cases) {
    const Outcome run = ParseArgs(c.args);
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(run.parsed.exit.has_value()) << c.message;
    EXPECT_EQ(*run.parsed.exit, 2);
    EXPECT_EQ(run.err, Refusal(c.message));
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  // Help in one column, a long line broken at a space.
  const std::string usage =
      "usage: prog [OPTION]... [FILE]\n"
      "\n"
      "Does things.\n"
      "\n"
      "      --record FILE   the trace file\n"
      "      --register LIB  a library;\n"
      "                      repeatable\n"
      "  -j, --json          JSON lines\n"
      "  -p, --port N        the port it listens on, from 1 to 65535; 0 picks a free\n"
      "                      one and prints it\n"
      "  -h, --help          this help, then exit\n"
      "      --version       the version, then exit\n"
      "\n"
      "Ends.\n";
  for (const char* help : {"--help", "-h", "--he"}) {
    // Help ends the parsing where it stands: the unknown option after it is not reported, and the
    // valid one before it does not matter. "--he" shows that a unique prefix works for the
    // built-in options too.
    const Outcome run = ParseArgs({"--json", help, "--bogus"});
    EXPECT_EQ(run.parsed.exit, 0);
    EXPECT_EQ(run.out, usage);
    EXPECT_EQ(run.err, "");
  }
  const Outcome version = ParseArgs({"--version"});
  EXPECT_EQ(version.parsed.exit, 0);
  EXPECT_EQ(version.out, "prog " + std::string(ProjectVersion()) + "\n");
  // Ties the printed version to the one the build defines, since the line above compares it only
  // with ProjectVersion itself.
  EXPECT_EQ(ProjectVersion(), DAX_PROJECT_VERSION);
}

}  // namespace
}  // namespace dax::command_line
