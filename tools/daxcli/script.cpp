/*
 * Turns one script line into a method name with typed arguments, and checks such a call against a
 * method's parameters. LineParser moves one position along the line, and its parsing methods leave
 * it just behind what they read. The first problem is thrown as a SyntaxError, which Parse turns
 * into a result of kind Error. Columns count bytes from 1, not characters. The parser knows no
 * methods, so the number and kinds of the arguments are left to CheckArguments, which runs on a
 * parsed call.
 */
#include "daxcli/script.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace dax::cli {
namespace {

bool IsNameStart(char c) {
  // The ctype functions take unsigned char values; a plain char can be negative for the bytes of
  // non-ASCII text.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Ignores case, so emu_port and EMU_PORT are the same name.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

struct SyntaxError {
  size_t column;
  std::string message;
};

// Good for one line: pos_ and columns_ are not reset, and the text and the symbols are only
// referred to, so both must outlive the parser.
class LineParser {
 public:
  LineParser(std::string_view line, const Symbols& symbols) : s_(line), symbols_(symbols) {}

  ParsedLine Parse() {
    ParsedLine result;
    try {
      SkipSpace();
      if (AtEndOrComment()) return result;
      result.call.name_column = pos_ + 1;
      result.call.name = Name("a method name");
      // The parenthesis has to follow the name directly. Open(1) and Open 1 give the same call,
      // but in Open (1) the parenthesis would begin an argument and is refused.
      if (Peek() == '(') {
        ++pos_;
        SkipSpace();
        // Arguments demands at least one argument, so an empty pair of parentheses is handled
        // here.
        if (Peek() != ')') Arguments(result.call.args, ')');
        Expect(')', "')' to close the argument list");
      } else if (!AtEndOrComment() && !IsSpace(Peek())) {
        Fail("unexpected " + Describe() + " after the method name");
      } else {
        SkipSpace();
        if (!AtEndOrComment()) Arguments(result.call.args, 0);
      }
      SkipSpace();
      // Arguments stops at anything but a comma, so the 2 in Open 1 2 is caught here.
      if (!AtEndOrComment()) Fail("unexpected " + Describe() + " after the arguments");
      result.call.arg_columns = std::move(columns_);
      result.kind = ParsedLine::Kind::Call;
    } catch (const SyntaxError& e) {
      result.kind = ParsedLine::Kind::Error;
      // Drops the name and arguments read before the error, so that no half-read call is left in
      // the result.
      result.call = {};
      result.error = e.message;
      result.column = e.column;
    }
    return result;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t'; }
  // Gives a zero byte past the end, so callers can compare without a bounds test. A zero byte
  // within the line looks the same, which is why the end is decided by AtEnd.
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= s_.size(); }
  bool AtEndOrComment() const { return AtEnd() || Peek() == '\'' || Peek() == '#'; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }

  std::string Describe() const {
    if (AtEnd()) return "end of line";
    const auto c = static_cast<unsigned char>(Peek());
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    return buf;
  }

  [[noreturn]] void Fail(const std::string& message) const { FailAt(pos_, message); }
  [[noreturn]] void FailAt(size_t pos, const std::string& message) const {
    throw SyntaxError{pos + 1, message};
  }

  void Expect(char c, const char* what) {
    if (Peek() != c) Fail(std::string("expected ") + what + ", found " + Describe());
    ++pos_;
  }

  std::string Name(const char* what) {
    if (!IsNameStart(Peek())) Fail(std::string("expected ") + what + ", found " + Describe());
    const size_t start = pos_;
    while (IsNameChar(Peek())) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  // close is ')' inside parentheses, 0 when the list runs to the end of the line.
  void Arguments(std::vector<Value>& args, char close) {
    for (;;) {
      SkipSpace();
      // Reached again after each comma, so this refuses a doubled comma as well as a trailing one,
      // as in Open(1,).
      if (Peek() == ',' || (close != 0 ? Peek() == close : AtEndOrComment()))
        Fail("missing argument (an argument is an integer or a string expression)");
      if (args.size() == kMaxArguments)
        Fail("too many arguments (no method takes more than " + std::to_string(kMaxArguments) +
             ")");
      // Noted before Argument moves the position. The columns and the arguments stay in step,
      // index for index.
      columns_.push_back(pos_ + 1);
      args.push_back(Argument());
      SkipSpace();
      if (Peek() != ',') return;
      ++pos_;
    }
  }

  Value Argument() {
    const char c = Peek();
    // An & opens a number only with H behind it; elsewhere it joins strings.
    const bool hex_start =
        c == '&' && (pos_ + 1 < s_.size()) && (s_[pos_ + 1] == 'H' || s_[pos_ + 1] == 'h');
    if (c == '+' || c == '-' || std::isdigit(static_cast<unsigned char>(c)) || hex_start) {
      const size_t start = pos_;
      Value v;
      v.integer = Integer();
      RefuseJoin(start, "an integer");
      return v;
    }
    if (IsNameStart(c)) {
      const size_t start = pos_;
      const std::string name = Name("an argument");
      if (SameName(name, "EMU_PORT")) {
        if (!symbols_.emu_port) FailAt(start, "EMU_PORT is only known with --emulator");
        Value v;
        v.integer = *symbols_.emu_port;
        RefuseJoin(start, "EMU_PORT (a number)");
        return v;
      }
      // Any other name belongs to a string expression, so step back and let Term read it from its
      // start.
      pos_ = start;
    }
    Value v;
    v.is_text = true;
    // Each round appends one term to the same text: "COM" & Chr(49) gives COM1.
    for (;;) {
      Term(v.text);
      SkipSpace();
      if (Peek() != '&') break;
      ++pos_;
      SkipSpace();
    }
    return v;
  }

  // Looks beyond blanks for an & and restores the position when there is none. The error points at
  // the start of the number, not at the &.
  void RefuseJoin(size_t start, const char* what) {
    const size_t after = pos_;
    SkipSpace();
    if (Peek() == '&') FailAt(start, std::string(what) + " cannot be joined with '&'");
    pos_ = after;
  }

  void Term(std::u16string& out) {
    if (Peek() == '"') {
      StringLiteral(out);
      return;
    }
    if (!IsNameStart(Peek())) {
      if (AtEndOrComment() || Peek() == ',' || Peek() == ')') Fail("missing string after '&'");
      Fail("expected an integer, a \"string\", Chr(n) or ChrW(n), found " + Describe());
    }
    const size_t start = pos_;
    const std::string name = Name("a name");
    if (SameName(name, "Chr") || SameName(name, "ChrW")) {
      // The name is one of the two here, so its length tells them apart.
      const bool wide = name.size() == 4;
      SkipSpace();
      Expect('(', ("'(' after " + name).c_str());
      SkipSpace();
      const size_t number_at = pos_;
      if (!(Peek() == '+' || Peek() == '-' || std::isdigit(static_cast<unsigned char>(Peek())) ||
            Peek() == '&'))
        Fail(name + " needs an integer, found " + Describe());
      const int32_t n = Integer();
      SkipSpace();
      Expect(')', ("')' to close " + name).c_str());
      if (wide) {
        if (n < 0 || n > 0xFFFF)
          FailAt(number_at, "ChrW(" + std::to_string(n) + "): the code must be 0 to 65535");
        // Adds one UTF-16 unit as it is, surrogates included, so a character above U+FFFF takes
        // two calls: ChrW(55357) & ChrW(56832) gives U+1F600.
        out += static_cast<char16_t>(n);
      } else {
        if (n < 0 || n > 255)
          FailAt(number_at, "Chr(" + std::to_string(n) + "): the code must be 0 to 255");
        const char byte = static_cast<char>(n);
        // The code is a byte of the ANSI code page, not a Unicode number. It is converted by
        // itself, without a view of a neighbouring Chr.
        out += codepage::AnsiToWide(std::string_view(&byte, 1));
      }
      return;
    }
    if (SameName(name, "EMU_HOST") || SameName(name, "EMU_SERIAL")) {
      const auto& value = SameName(name, "EMU_HOST") ? symbols_.emu_host : symbols_.emu_serial;
      if (!value) {
        FailAt(start, name + (SameName(name, "EMU_SERIAL")
                                  ? " is only known with --emulator on a pseudo-terminal"
                                  : " is only known with --emulator"));
      }
      out += *value;
      return;
    }
    // Argument takes EMU_PORT when it comes first, so here it stands behind an &.
    if (SameName(name, "EMU_PORT")) FailAt(start, "EMU_PORT (a number) cannot be joined with '&'");
    FailAt(start, "unknown name '" + name +
                      "' (an argument is an integer, a \"string\", Chr(n) or ChrW(n))");
  }

  // A doubled quote stands for one quote, so "a""b" gives a"b; there is no other escape. An error
  // points at the opening quote.
  void StringLiteral(std::u16string& out) {
    const size_t open = pos_;
    ++pos_;
    std::string bytes;
    for (;;) {
      if (AtEnd()) FailAt(open, "unterminated string");
      const char c = s_[pos_++];
      if (c == '"') {
        if (Peek() != '"') break;
        ++pos_;
      }
      bytes += c;
    }
    // Decoded only once complete, because a character can span several bytes. The bytes of such a
    // character are all 0x80 or above, so none was mistaken for a quote.
    auto wide = utf::Utf8ToUtf16(bytes);
    if (!wide) FailAt(open, "the string is not valid UTF-8");
    out += *wide;
  }

  int32_t Integer() {
    const size_t start = pos_;
    bool negative = false;
    if (Peek() == '+' || Peek() == '-') {
      negative = Peek() == '-';
      ++pos_;
    }
    int64_t value = 0;
    if (Peek() == '&') {
      ++pos_;
      if (Peek() != 'H' && Peek() != 'h') Fail("expected H after '&' in a hex integer");
      ++pos_;
      const size_t digits = pos_;
      while (std::isxdigit(static_cast<unsigned char>(Peek()))) {
        // Leading zeros count as digits too. The limit of eight keeps the value within 32 bits for
        // the cast below.
        if (pos_ - digits == 8) FailAt(start, "hex integer out of range (at most 8 digits)");
        const char d = Peek();
        value =
            value * 16 +
            (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
        ++pos_;
      }
      if (pos_ == digits) Fail("expected hex digits after &H");
      // &H literals are 32-bit patterns: &HFFFFFFFF is -1.
      value = static_cast<int32_t>(static_cast<uint32_t>(value));
    } else {
      const size_t digits = pos_;
      while (std::isdigit(static_cast<unsigned char>(Peek()))) {
        value = value * 10 + (Peek() - '0');
        // Beyond 2^32 the number is out of range with either sign, so the remaining digits are
        // passed over without being added and the value cannot overflow. They still have to be
        // consumed, or the check for trailing characters would stumble over them before the range
        // check is reached.
        if (value > int64_t{1} << 32) {
          while (std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
          break;
        }
        ++pos_;
      }
      if (pos_ == digits) Fail("expected digits after the sign");
    }
    if (IsNameChar(Peek())) Fail("bad integer literal: unexpected " + Describe());
    // Done in 64 bits, so -2147483648 is accepted although 2147483648 is not. With hex the sign
    // applies to the finished pattern: -&HFFFFFFFF is 1, and -&H80000000 is refused because it
    // comes to 2147483648.
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      FailAt(start, "integer out of range (-2147483648 to 2147483647)");
    return static_cast<int32_t>(value);
  }

  std::string_view s_;
  const Symbols& symbols_;
  size_t pos_ = 0;
  std::vector<size_t> columns_;
};

}  // namespace

ParsedLine ParseLine(std::string_view line, const Symbols& symbols) {
  // Splitting at line feeds leaves the carriage return of a CRLF ending, which the parser does not
  // count as a blank and would report as byte 0x0D.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return LineParser(line, symbols).Parse();
}

std::optional<std::string> CheckArguments(const MethodInfo& method, const Call& call) {
  std::string wanted = method.name + "(";
  for (size_t i = 0; i < method.params.size(); ++i) {
    if (i > 0) wanted += ", ";
    wanted += method.params[i].name;
  }
  wanted += ")";
  // The count comes first, because the loop below uses the argument index for the parameters too.
  if (call.args.size() != method.params.size()) {
    const size_t n = method.params.size();
    return method.name + " takes " + std::to_string(n) + (n == 1 ? " argument" : " arguments") +
           ", " + std::to_string(call.args.size()) + " given: " + wanted;
  }
  for (size_t i = 0; i < call.args.size(); ++i) {
    const ParamInfo& p = method.params[i];
    // Every type other than Bstr wants an integer. Only the kind is compared, not the range of the
    // value.
    const bool wants_text = p.type == VarType::Bstr;
    if (call.args[i].is_text != wants_text) {
      return "argument " + std::to_string(i + 1) + " of " + method.name + " (" + p.name +
             ") must be " + (wants_text ? "a string" : "an integer") + ": " + wanted;
    }
  }
  return std::nullopt;
}

}  // namespace dax::cli
