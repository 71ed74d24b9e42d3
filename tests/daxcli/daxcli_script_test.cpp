// The daxcli script language: what a line means, and what a bad line says.
#include <gtest/gtest.h>

#include "daxcli/script.h"

namespace dax::cli {
namespace {

// Checks how a script line becomes a call, an empty line or an error, one line at a time through
// ParseLine. The tables pair a line with the call, or with part of the message, that it must give;
// error columns count from 1. Emulator() stands for a run that has emulator symbols, and an empty
// Symbols for a run without them. A parsed call then goes to CheckArguments with a hand-made
// MethodInfo, which returns a message or nothing.
Symbols Emulator() {
  Symbols s;
  s.emu_host = u"127.0.0.1";
  s.emu_port = 40123;
  s.emu_serial = u"/dev/pts/7";
  return s;
}

// Leaving the unused field zero or empty matters, because LinesThatParse compares is_text, integer
// and text whatever the kind.
Value Int(int32_t v) {
  return Value{false, v, {}};
}
Value Str(std::u16string s) {
  return Value{true, 0, std::move(s)};
}

struct Good {
  const char* line;
  const char* name;
  std::vector<Value> args;
};

TEST(DaxcliScript, LinesThatParse) {
  // Eight hex digits fill 32 bits, so &HFFFFFFFF reads as -1, and a minus goes in front of the
  // prefix: -&H10 is -16. A doubled quote inside a string is one quote, so four quotes make a
  // one-character string. Chr takes a windows-1251 code, where 200 (0xC8) is И, while ChrW takes a
  // UTF-16 unit. The Chr(0) case gives its length, 2, because the NUL would otherwise end the
  // literal.
  const std::vector<Good> cases = {
      {"XReport", "XReport", {}},
      {"  XReport   ' the X report", "XReport", {}},
      {"XReport\r", "XReport", {}},
      {"CloseDLL()", "CloseDLL", {}},
      {"ToCash(100)", "ToCash", {Int(100)}},
      {"ToCash 12345", "ToCash", {Int(12345)}},
      {"F -5, +7, 0", "F", {Int(-5), Int(7), Int(0)}},
      {"F &H1C, &hff, &HFFFFFFFF, -&H10", "F", {Int(28), Int(255), Int(-1), Int(-16)}},
      {"F 2147483647,-2147483648", "F", {Int(2147483647), Int(INT32_MIN)}},
      {"OpenDLL \"Кассир\", \"1\", \"/dev/ttyS0\", 0",
       "OpenDLL",
       {Str(u"Кассир"), Str(u"1"), Str(u"/dev/ttyS0"), Int(0)}},
      {"F \"a\"\"b\", \"\", \"\"\"\"", "F", {Str(u"a\"b"), Str(u""), Str(u"\"")}},
      {"F \"x\" & Chr(200) & ChrW(&H263A) & chr( 65 )", "F", {Str(u"xИ\u263AA")}},
      {"F Chr(0) & Chr(28)", "F", {Str(std::u16string(u"\0\x1C", 2))}},
      {"F \"it's # not a comment\" # but this is", "F", {Str(u"it's # not a comment")}},
      {"OpenTCPDLL \"Op\", \"\", EMU_HOST, EMU_PORT, 0",
       "OpenTCPDLL",
       {Str(u"Op"), Str(u""), Str(u"127.0.0.1"), Int(40123), Int(0)}},
      {"OpenDLL \"Op\", \"\", \"\" & EMU_SERIAL, 1",
       "OpenDLL",
       {Str(u"Op"), Str(u""), Str(u"/dev/pts/7"), Int(1)}},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLine p = ParseLine(c.line, Emulator());
    ASSERT_EQ(p.kind, ParsedLine::Kind::Call) << p.error;
    EXPECT_EQ(p.call.name, c.name);
    ASSERT_EQ(p.call.args.size(), c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(p.call.args[i].is_text, c.args[i].is_text) << i;
      EXPECT_EQ(p.call.args[i].integer, c.args[i].integer) << i;
      EXPECT_EQ(p.call.args[i].text, c.args[i].text) << i;
    }
  }
}

TEST(DaxcliScript, BlankAndCommentLinesAreSkipped) {
  // A lone \r is what a CRLF file leaves of a blank line.
  for (const char* line : {"", "   ", "\t", "' a comment", "# another", "   ' indented", "\r"}) {
    EXPECT_EQ(ParseLine(line, {}).kind, ParsedLine::Kind::Empty) << line;
  }
}

TEST(DaxcliScript, BadLinesSayWhatAndWhere) {
  struct Bad {
    const char* line;
    const char* message;
  };
  // In the second case the doubled quote counts as text, so the string is still open at the end of
  // the line. &H123456789 has nine digits, one more than 32 bits hold. The bytes C0 80 are an
  // overlong form of NUL, which UTF-8 forbids.
  const Bad cases[] = {
      {"SetHeader \"abc", "unterminated string"},
      {"SetHeader \"a\"\"", "unterminated string"},
      {"F Chr(300)", "Chr(300): the code must be 0 to 255"},
      {"F Chr(-1)", "Chr(-1): the code must be 0 to 255"},
      {"F ChrW(65536)", "ChrW(65536): the code must be 0 to 65535"},
      {"F Chr 5", "expected '(' after Chr"},
      {"F Chr(\"a\")", "Chr needs an integer"},
      {"F Chr(5", "expected ')' to close Chr"},
      {"F 1,", "missing argument"},
      {"F ,1", "missing argument"},
      {"F 1,,2", "missing argument"},
      {"F 2147483648", "integer out of range"},
      {"F -2147483649", "integer out of range"},
      {"F 99999999999999999999999", "integer out of range"},
      {"F &H123456789", "hex integer out of range"},
      {"F &H", "expected hex digits"},
      {"F 12abc", "bad integer literal"},
      {"F -", "expected digits"},
      {"F Bar", "unknown name 'Bar'"},
      {"F 1 & \"a\"", "an integer cannot be joined"},
      {"F \"a\" & 1", "expected an integer, a \"string\""},
      {"F \"a\" &", "missing string after '&'"},
      {"F \"a\" \"b\"", "unexpected '\"' after the arguments"},
      {"F EMU_HOST", "EMU_HOST is only known with --emulator"},
      {"F EMU_PORT", "EMU_PORT is only known with --emulator"},
      {"1F", "expected a method name"},
      {"F(1", "expected ')' to close the argument list"},
      {"F(1) 2", "unexpected '2' after the arguments"},
      {"F\"x\"", "unexpected '\"' after the method name"},
      {"F \"\xff\"", "not valid UTF-8"},
      {"F \"\xc0\x80\"", "not valid UTF-8"},
  };
  for (const Bad& c : cases) {
    const ParsedLine p = ParseLine(c.line, {});
    ASSERT_EQ(p.kind, ParsedLine::Kind::Error) << c.line;
    EXPECT_NE(p.error.find(c.message), std::string::npos) << c.line << " -> " << p.error;
    EXPECT_GT(p.column, 0u);
  }
  // The column points at what is wrong.
  EXPECT_EQ(ParseLine("SetHeader \"abc", {}).column, 11u);
  // The column is that of the code inside the parentheses: F is 1, the C of Chr is 6 and 300
  // starts at 10.
  EXPECT_EQ(ParseLine("F 1, Chr(300)", {}).column, 10u);
  // The missing argument is reported one past the comma in column 6, and leading spaces count.
  EXPECT_EQ(ParseLine("  F 1,", {}).column, 7u);
  // EMU_PORT is an integer symbol, so it cannot be joined on either side of & even when its value
  // is known.
  EXPECT_EQ(ParseLine("F EMU_PORT & \"x\"", Emulator()).kind, ParsedLine::Kind::Error);
  EXPECT_EQ(ParseLine("F \"x\" & EMU_PORT", Emulator()).kind, ParsedLine::Kind::Error);
}

TEST(DaxcliScript, ArgumentsAreCheckedAgainstTheMethod) {
  const MethodInfo open{1,
                        "OpenDLL",
                        {{"OpName", VarType::Bstr},
                         {"Psw", VarType::Bstr},
                         {"DevName", VarType::Bstr},
                         {"FlagOem", VarType::I4}},
                        VarType::I4};
  auto check = [&](const char* line) { return CheckArguments(open, ParseLine(line, {}).call); };
  EXPECT_EQ(check("OpenDLL \"a\", \"b\", \"c\", 0"), std::nullopt);
  EXPECT_EQ(check("OpenDLL \"a\", \"b\", \"c\""),
            "OpenDLL takes 4 arguments, 3 given: OpenDLL(OpName, Psw, DevName, FlagOem)");
  EXPECT_EQ(check("OpenDLL \"a\", \"b\", \"c\", \"0\""),
            "argument 4 of OpenDLL (FlagOem) must be an integer: OpenDLL(OpName, Psw, DevName, "
            "FlagOem)");
  EXPECT_EQ(check("OpenDLL 1, \"b\", \"c\", 0")->substr(0, 40),
            "argument 1 of OpenDLL (OpName) must be a");

  const MethodInfo close{3, "CloseDLL", {}, VarType::I4};
  EXPECT_EQ(CheckArguments(close, ParseLine("CloseDLL 1", {}).call),
            "CloseDLL takes 0 arguments, 1 given: CloseDLL()");
  const MethodInfo read{
      80, "ReadComm", {{"P", VarType::Bstr, true}, {"Count", VarType::I4}}, VarType::I4};
  // The parameter marked true still counts as an argument and needs a text, even an empty one.
  EXPECT_EQ(CheckArguments(read, ParseLine("ReadComm \"\", 5", {}).call), std::nullopt);
  EXPECT_TRUE(CheckArguments(read, ParseLine("ReadComm 0, 5", {}).call).has_value());
}

}  // namespace
}  // namespace dax::cli
