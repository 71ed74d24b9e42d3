// The link trace: its text, and the password that must never show in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/driver_state.h"
#include "core/trace.h"

namespace dax::trace {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::string Shown(const std::vector<uint8_t>& bytes, const std::vector<bool>& hidden) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) s += hidden[i] ? '*' : static_cast<char>(bytes[i]);
  return s;
}

// STX, password, packet id, code, FS, ... ETX and the sum.
const std::string kXReport =
    "\x02"
    "1234"
    "2"
    "30\x1C"
    "221225\x1C"
    "1015\x1C\x03"
    "A1B2";

TEST(DaxcliTrace, HeaderPasswordIsMasked) {
  PasswordMask mask;
  const auto frame = Bytes(kXReport);
  // The sum would give the password's byte sum away: it is masked too.
  EXPECT_EQ(Shown(frame, mask.Apply(true, frame, 4)),
            "\x02****230\x1C"
            "221225\x1C"
            "1015\x1C\x03"
            "****");
  // The count comes from the password in force: two characters, two stars.
  const auto short_pw = Bytes(
      "\x02"
      "ab3"
      "09\x1C\x03"
      "0000");
  EXPECT_EQ(Shown(short_pw, mask.Apply(true, short_pw, 2)),
            "\x02**309\x1C\x03"
            "****");
  const auto none = Bytes(
      "\x02"
      "209\x1C\x03"
      "BC00");
  EXPECT_EQ(Shown(none, mask.Apply(true, none, 0)),
            "\x02"
            "209\x1C\x03"
            "BC00");
  // Answers carry no password and are never masked.
  const auto answer = Bytes(
      "\x02"
      "1234"
      "\x1C\x03");
  EXPECT_EQ(Shown(answer, mask.Apply(false, answer, 4)),
            "\x02"
            "1234"
            "\x1C\x03");
}

TEST(DaxcliTrace, FrameWrittenByteByByteIsMaskedTheSame) {
  PasswordMask mask;
  std::string shown;
  for (char c : kXReport) {
    const std::vector<uint8_t> one{static_cast<uint8_t>(c)};
    shown += Shown(one, mask.Apply(true, one, 4));
  }
  EXPECT_EQ(shown,
            "\x02****230\x1C"
            "221225\x1C"
            "1015\x1C\x03"
            "****");
}

TEST(DaxcliTrace, NewPasswordOfCommand40IsMasked) {
  PasswordMask mask;
  const auto frame = Bytes(
      "\x02"
      "12"
      "5"
      "40\x1C"
      "221225\x1C"
      "1015\x1C"
      "9876\x1C\x03"
      "0102");
  EXPECT_EQ(Shown(frame, mask.Apply(true, frame, 2)),
            "\x02**540\x1C"
            "221225\x1C"
            "1015\x1C****\x1C\x03"
            "****");
  // Without a password in force the new one still hides the sum.
  const auto first = Bytes(
      "\x02"
      "5"
      "40\x1C"
      "221225\x1C"
      "1015\x1C"
      "9876\x1C\x03"
      "0102");
  EXPECT_EQ(Shown(first, mask.Apply(true, first, 0)),
            "\x02"
            "540\x1C"
            "221225\x1C"
            "1015\x1C****\x1C\x03"
            "****");
  // A NAK or a following request is not masked on by mistake.
  const auto nak = Bytes("\x15");
  EXPECT_FALSE(mask.Apply(true, nak, 2)[0]);
  const auto next = Bytes(
      "\x02"
      "12"
      "6"
      "30\x1C\x03"
      "0000");
  EXPECT_EQ(Shown(next, mask.Apply(true, next, 2)), "\x02**630\x1C\x03****");
  // Free text that happens to hold the digits 40 is left alone.
  const auto text = Bytes(
      "40\x1C"
      "a\x1C"
      "b\x1C"
      "c\x1C");
  EXPECT_EQ(Shown(text, mask.Apply(true, text, 2)),
            "40\x1C"
            "a\x1C"
            "b\x1C"
            "c\x1C");
}

TEST(DaxcliTrace, LineNamesControlBytesAndShowsHex) {
  const auto frame = Bytes(
      "\x02"
      "12"
      "3"
      "8C\x1C"
      "0500\x1C\x03"
      "B001\x15\x7F");
  PasswordMask mask;
  const auto hidden = mask.Apply(true, frame, 2);
  EXPECT_EQ(FormatLine({9, 5, 7, 42}, true, frame, hidden, true),
            "09:05:07.042 out <STX>**38C<FS>0500<FS><ETX>****<NAK><DEL>  | "
            "02 ** ** 33 38 43 1C 30 35 30 30 1C 03 ** ** ** ** 15 7F");
  // Text bytes from 0x80 up are read in the code page that travels: cp866 or windows-1251.
  const std::vector<uint8_t> oem{0x80, 0xAE, 0x1C};
  EXPECT_EQ(FormatLine({23, 59, 59, 999}, false, oem, {}, true),
            "23:59:59.999 in  Ао<FS>  | 80 AE 1C");
  const std::vector<uint8_t> ansi{0xC0, 0xEE};
  EXPECT_EQ(FormatLine({0, 0, 0, 0}, false, ansi, {}, false), "00:00:00.000 in  Ао  | C0 EE");
  EXPECT_STREQ(ControlName(0x1C), "FS");
  EXPECT_EQ(ControlName('A'), nullptr);
}

struct Seen {
  std::vector<int> directions;
  std::vector<std::string> bytes;
  std::vector<std::string> lines;
};

void Collect(void* context, int direction, const unsigned char* bytes, size_t count,
             const char* line) {
  auto* seen = static_cast<Seen*>(context);
  seen->directions.push_back(direction);
  seen->bytes.emplace_back(reinterpret_cast<const char*>(bytes), count);
  seen->lines.emplace_back(line);
}

TEST(DaxcliTrace, ExportedSinkGetsMaskedBytesAndLines) {
  DriverState& state = Driver();
  EXPECT_FALSE(state.Trace) << "the trace is off until a sink is set";
  state.LinkPassword = "1234";
  Seen seen;
  DaxSetTraceSink(Collect, &seen);
  ASSERT_TRUE(state.Trace);
  const auto frame = Bytes(kXReport);
  state.Trace(TraceDirection::Out, frame);
  const auto answer = Bytes(
      "\x02"
      "2"
      "\x1C"
      "0000\x1C\x03"
      "0000");
  state.Trace(TraceDirection::In, answer);

  ASSERT_EQ(seen.lines.size(), 2u);
  EXPECT_EQ(seen.directions, (std::vector<int>{DAX_TRACE_OUT, DAX_TRACE_IN}));
  EXPECT_EQ(seen.bytes[0],
            "\x02****230\x1C"
            "221225\x1C"
            "1015\x1C\x03"
            "****");
  EXPECT_EQ(seen.lines[0].find("A1B2"), std::string::npos) << seen.lines[0];
  EXPECT_EQ(seen.lines[0].find("41 31"), std::string::npos) << seen.lines[0];
  EXPECT_EQ(seen.bytes[1], std::string(answer.begin(), answer.end()));
  for (const std::string& line : seen.lines)
    EXPECT_EQ(line.find("1234"), std::string::npos) << line;
  EXPECT_NE(seen.lines[0].find(" out <STX>****230<FS>"), std::string::npos) << seen.lines[0];
  EXPECT_NE(seen.lines[0].find("| 02 ** ** ** ** 32 33 30 1C"), std::string::npos);
  EXPECT_NE(seen.lines[1].find(" in  <STX>2<FS>0000<FS><ETX>0000"), std::string::npos);

  DaxSetTraceSink(nullptr, nullptr);
  EXPECT_FALSE(state.Trace);
  state.LinkPassword.clear();
}

// A sink that sets another sink, or none, from inside its own call: the
// call in progress ends normally and the next bytes go where it said.
TEST(DaxcliTrace, ASinkMayReplaceItselfFromInsideItsCall) {
  struct Chain {
    DaxTraceSink next;
    int calls = 0;
  };
  static Chain chain;
  chain = {};
  const auto replacing = [](void* context, int, const unsigned char*, size_t, const char* line) {
    auto* c = static_cast<Chain*>(context);
    ++c->calls;
    DaxSetTraceSink(c->next, c);
    // The line and the context outlive the replacement.
    EXPECT_NE(std::string(line).find("<STX>"), std::string::npos);
  };
  const auto frame = Bytes(kXReport);
  DriverState& state = Driver();

  chain.next = nullptr;
  DaxSetTraceSink(replacing, &chain);
  state.Trace(TraceDirection::Out, frame);
  EXPECT_EQ(chain.calls, 1);
  EXPECT_FALSE(state.Trace) << "the sink switched the trace off";

  chain.next = replacing;
  DaxSetTraceSink(replacing, &chain);
  state.Trace(TraceDirection::Out, frame);
  state.Trace(TraceDirection::Out, frame);
  EXPECT_EQ(chain.calls, 3);
  DaxSetTraceSink(nullptr, nullptr);
}

}  // namespace
}  // namespace dax::trace
