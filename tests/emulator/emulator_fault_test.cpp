// Fault injection: what each fault does to the register's answers, and the
// code the driver returns when it meets each one over a pseudo-terminal and
// over TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "api/func.h"
#include "core/driver_state.h"
#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax::test {
namespace {

using emu::Fault;
using emu::FaultKind;

// The command behind the driver's ToCash. It suits fault tests because the drawer's total shows
// whether, and how often, it was carried out.
constexpr uint8_t kCashIn = 0x32;

TEST(EmulatorFaultSyntaxTest, FaultsReadFromText) {
  // The form is kind=count@code, with the code in hex, so "@14" is 0x14. The second argument
  // supplies the delay and is not part of the text.
  const auto lose = emu::ParseFault("lose=2@14", 0);
  ASSERT_TRUE(lose);
  EXPECT_EQ(lose->kind, FaultKind::LoseAnswer);
  EXPECT_EQ(lose->count, 2);
  EXPECT_EQ(lose->code, 0x14);
  const auto late = emu::ParseFault("late", 750);
  ASSERT_TRUE(late);
  // Left out, the count is 1 and the code is -1, meaning any command. "always" is stored as the
  // count -1, but "lose=-1" is refused below: the stored value is not a way to write it.
  EXPECT_EQ(late->count, 1);
  EXPECT_EQ(late->code, -1);
  EXPECT_EQ(late->delay_ms, 750);
  EXPECT_EQ(emu::ParseFault("status34=always", 0)->count, -1);
  for (const char* bad :
       {"", "lost", "corrupt=0", "corrupt=x", "corrupt=2@1", "corrupt@zz", "lose=-1"})
    EXPECT_FALSE(emu::ParseFault(bad, 0)) << bad;
}

// A plain find would accept "lose" inside "close". Here the characters on both sides must not be
// letters or digits; a hyphen or an asterisk does end a word. After a failed match the search
// resumes one character on.
bool HasWord(std::string_view text, std::string_view word) {
  // The cast matters: isalnum is undefined for a negative char, which a byte of UTF-8 text can be.
  const auto inside = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !inside(text[at - 1])) && (end == text.size() || !inside(text[end])))
      return true;
  }
  return false;
}

// The kinds are listed once in the code; the manual page and the README's
// table must follow that list, the table naming no kind that is gone.
TEST(EmulatorFaultSyntaxTest, ManualAndReadmeNameEveryKind) {
  std::vector<std::string> kinds;
  for (std::string_view k : emu::FaultKindNames()) kinds.emplace_back(k);

  const std::string man = ReadFile(DAX_SOURCE_DIR "/man/daxemu.1.scd");
  const size_t option = man.find("\n*--fault* ");
  ASSERT_NE(option, std::string::npos);
  // The paragraph ends at the next blank line. Without one, find gives npos and substr clamps the
  // huge length to the end of the text.
  const std::string paragraph = man.substr(option, man.find("\n\n", option) - option);
  for (const std::string& kind : kinds) EXPECT_TRUE(HasWord(paragraph, kind)) << kind;

  const std::string readme = ReadFile(DAX_SOURCE_DIR "/emulator/README.md");
  const size_t section = readme.find("\n## Faults\n");
  ASSERT_NE(section, std::string::npos);
  // The search starts at section + 1 because the heading's own line break and "## " would
  // otherwise match at once and leave an empty section.
  const std::string faults = readme.substr(section, readme.find("\n## ", section + 1) - section);
  std::vector<std::string> rows;
  // A table row is a line that begins with a bar and a space; at + 3 skips the line break, the bar
  // and the space to reach the first cell. A ruler written as |---| has no space there and is
  // passed over.
  for (size_t at = faults.find("\n| "); at != std::string::npos; at = faults.find("\n| ", at + 1)) {
    std::string cell = faults.substr(at + 3, faults.find(" |", at + 3) - at - 3);
    if (cell == "kind") continue;
    // One cell may name several kinds: "a, b" pushes "a", erases it with its comma and space, and
    // leaves "b" for the push after the loop.
    for (size_t comma; (comma = cell.find(", ")) != std::string::npos; cell.erase(0, comma + 2))
      rows.push_back(cell.substr(0, comma));
    rows.push_back(cell);
  }
  // Sorting makes the order of the table irrelevant, but the lists must still be equal: a missing
  // kind, a stale one or one listed twice fails.
  std::sort(kinds.begin(), kinds.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, kinds);
}

// Feeds bytes straight into a Register, with no driver and no real line, so the replies can be
// examined byte by byte. The constructor starts a session and opens a shift, without which cash-in
// would not be accepted.
class EmulatorFaultTest : public ::testing::Test {
 protected:
  EmulatorFaultTest() {
    Send(0x01);
    Send(0x02, {"221226", "0900"});
  }
  // An empty result means the register kept silent. Each call takes a new frame from the same
  // FrameMaker, so frames.id() afterwards is the id of the latest request.
  std::vector<emu::Reply> Raw(uint8_t code, const std::vector<std::string>& fields = {}) {
    std::vector<emu::Reply> out;
    reg.Input(line, frames.Next(code, fields), out);
    return out;
  }
  // Silence becomes a default Answer here, so tests that expect no reply use Raw instead.
  emu::Answer Send(uint8_t code, const std::vector<std::string>& fields = {}) {
    const auto out = Raw(code, fields);
    return out.empty() ? emu::Answer{} : emu::ParseAnswer(out[0].bytes);
  }
  int64_t Cash() const { return reg.State().cash; }

  emu::Register reg;
  emu::Channel line{emu::Link::Serial};
  emu::FrameMaker frames;
};

TEST_F(EmulatorFaultTest, EachKindShapesTheAnswer) {
  // The numbers are the count, the code (-1 for any) and the delay. With count 2 the command's
  // answer uses up the first and the first NAK the second; the next NAK brings the answer intact.
  reg.AddFault({FaultKind::CorruptChecksum, 2, -1, 0});
  auto out = Raw(0x43);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(emu::ParseAnswer(out[0].bytes).ok);
  std::vector<emu::Reply> nak;
  reg.Input(line, "\x15", nak);
  EXPECT_FALSE(emu::ParseAnswer(nak[0].bytes).ok) << "a repeat is an answer too";
  nak.clear();
  reg.Input(line, "\x15", nak);
  EXPECT_TRUE(emu::ParseAnswer(nak[0].bytes).ok);

  reg.AddFault({FaultKind::Garbage, 1, -1, 0});
  out = Raw(0x43);
  EXPECT_NE(out[0].bytes[0], emu::kSTX);
  // The garbage only precedes the frame: cut from STX on, the rest still parses as a good answer.
  EXPECT_TRUE(emu::ParseAnswer(out[0].bytes.substr(out[0].bytes.find(emu::kSTX))).ok);

  reg.AddFault({FaultKind::Late, 1, -1, 250});
  out = Raw(0x43);
  EXPECT_EQ(out[0].delay_ms, 250);

  // Taken when the earlier faults are used up, as a yardstick for the two cut answers. The cases
  // below are compared by length, because every request has its own packet id.
  const std::string whole = Raw(0x43)[0].bytes;
  reg.AddFault({FaultKind::Hangup, 1, -1, 0});
  out = Raw(0x43);
  EXPECT_TRUE(out[0].close_after);
  EXPECT_LT(out[0].bytes.size(), whole.size());

  reg.AddFault({FaultKind::NoFrameEnd, 1, -1, 0});
  out = Raw(0x43);
  EXPECT_EQ(out[0].bytes.find(emu::kETX), std::string::npos);
  // The five bytes missing are ETX and the four checksum digits after it.
  EXPECT_EQ(out[0].bytes.size(), whole.size() - 5);
}

TEST_F(EmulatorFaultTest, SilenceAndRefusalsDoNotCarryOut) {
  // Each fault is armed for one use and spent by the next line, so they never overlap. The drawer
  // staying at 0 proves that none of the three requests was carried out; the fourth adds 1.00,
  // kept as 100 hundredths.
  reg.AddFault({FaultKind::Silent, 1, kCashIn, 0});
  EXPECT_TRUE(Raw(kCashIn, {"1.00"}).empty());
  reg.AddFault({FaultKind::Status4, 1, kCashIn, 0});
  EXPECT_EQ(Send(kCashIn, {"1.00"}).status, 4);
  reg.AddFault({FaultKind::Status34, 1, kCashIn, 0});
  EXPECT_EQ(Send(kCashIn, {"1.00"}).status, 34);
  EXPECT_EQ(Cash(), 0);
  EXPECT_EQ(Send(kCashIn, {"1.00"}).status, 0);
  EXPECT_EQ(Cash(), 100);
}

TEST_F(EmulatorFaultTest, LostAnswerIsCarriedOutAndRepeatedOnNak) {
  reg.AddFault({FaultKind::LoseAnswer, 1, kCashIn, 0});
  EXPECT_TRUE(Raw(kCashIn, {"1.00"}).empty());
  // The money is in the drawer although nothing was answered. The NAK then fetches the stored
  // answer under the same packet id, which is how a caller can learn the outcome without sending
  // the command again.
  EXPECT_EQ(Cash(), 100);
  std::vector<emu::Reply> nak;
  reg.Input(line, "\x15", nak);
  const emu::Answer last = emu::ParseAnswer(nak.at(0).bytes);
  EXPECT_EQ(last.packet_id, frames.id());
  EXPECT_EQ(last.Data().at(1), "1.00");
}

TEST_F(EmulatorFaultTest, CountsAndCodesLimitAFault) {
  // A count of -1 never runs out, and the code keeps it off every other command. Once cleared,
  // 0x14 gets the register's own refusal, 13, as no receipt is open.
  reg.AddFault({FaultKind::Status4, -1, 0x14, 0});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Send(0x43).status, 0);
  EXPECT_EQ(Send(0x14).status, 4);
  EXPECT_EQ(Send(0x14).status, 4);
  reg.ClearFaults();
  EXPECT_EQ(Send(0x14).status, 13);
}

// ---- The driver meets the faults ------------------------------------------------

struct DriverCase {
  Fault fault;
  // What ToCash must return: 0 on success, otherwise the driver's own code for giving up. It does
  // not tell whether the money went in; the cash field does.
  int32_t result;
  int last_answer;  // GetLastAnswer afterwards, or 2 when not asked
  int64_t cash;     // hundredths in the drawer afterwards
  const char* what;
};

class EmulatorFaultDriverTest : public DriverTest {
 protected:
  // Both branches cut the receive time-out to 300 ms, which puts the 50 ms delay in the tables
  // inside it and the 1000 ms delay beyond it. The session and shift are opened before a fault is
  // armed.
  void Open(emu::Emulator& e, bool tcp) {
    if (tcp) {
      ASSERT_EQ(DAX(OpenTCPDLL, Bstr(u"Op"), Bstr(u""), Bstr(u"127.0.0.1"), e.StartTcp(), 1), 0);
      Driver().TcpReceiveTimeoutMs = 300;
    } else {
      const std::string path = e.StartPty();
      ASSERT_EQ(
          DAX(OpenDLL, Bstr(u"Op"), Bstr(u""), Bstr(std::u16string(path.begin(), path.end())), 1),
          0);
      ASSERT_EQ(DAX(SetCommTimeoutMs, 300, 0), 0);
    }
    ASSERT_EQ(DAX(StartSeans), 0);
    ASSERT_EQ(DAX(ShiftOpen, Bstr(u"")), 0);
  }
  // Every case gets a reset driver and a new emulator, so the drawer starts at 0 and no leftover
  // of one fault reaches the next. GetLastAnswer is asked before XReport, which would replace the
  // answer in question.
  void Check(bool tcp, const DriverCase& c) {
    SCOPED_TRACE(c.what);
    ResetDriver();
    emu::Emulator e;
    Open(e, tcp);
    e.AddFault(c.fault);
    EXPECT_EQ(DAX(ToCash, 1000), c.result);
    if (c.last_answer != 2) {
      EXPECT_EQ(DAX(GetLastAnswer), c.last_answer);
    }
    EXPECT_EQ(e.State().cash, c.cash);
    e.ClearFaults();
    // A register still busy with a late answer answers nothing else first.
    if (c.fault.kind != FaultKind::Late || c.result == 0) {
      EXPECT_EQ(DAX(XReport), 0) << "the next command gets through";
    }
    LONG r;
    f.CloseDLL(&r);
  }
  TFunc f;
};

// Tying the fault to cash-in leaves the other commands of a case, such as the closing XReport,
// untouched.
Fault F(FaultKind kind, int count, int delay_ms = 0) {
  return Fault{kind, count, kCashIn, delay_ms};
}

TEST_F(EmulatorFaultDriverTest, SerialCodes) {
  // A bad answer is met with NAK, which repeats the answer and not the command, so cash is 1000
  // even when the driver gives up. Statuses 4 and 34 make it send the command again, up to three
  // times. Silence is not retried: it ends in a time-out, and GetLastAnswer tells 0, never
  // arrived, from 1, carried out.
  const DriverCase cases[] = {
      {F(FaultKind::CorruptChecksum, 1), 0, 2, 1000, "one bad sum: one NAK"},
      {F(FaultKind::CorruptChecksum, 4), 161, 2, 1000, "four bad sums: three NAKs, then 161"},
      {F(FaultKind::Garbage, 1), 0, 2, 1000, "garbage before the frame reads as a bad answer"},
      {F(FaultKind::Garbage, 4), 161, 2, 1000, "garbage every time"},
      {F(FaultKind::Status4, 2), 0, 2, 1000, "two sendings answered 4, the third carried out"},
      {F(FaultKind::Status4, 3), 160, 2, 0, "three sendings answered 4"},
      {F(FaultKind::Status34, 3), 160, 2, 0, "three sendings answered 34"},
      {F(FaultKind::Silent, 1), 0xFC61, 0, 0, "silence: a read time-out, never arrived"},
      {F(FaultKind::LoseAnswer, 1), 0xFC61, 1, 1000, "lost answer: carried out"},
      {F(FaultKind::Hangup, 1), 0xFC61, 1, 1000, "half an answer"},
      {F(FaultKind::NoFrameEnd, 1), 0xFC61, 1, 1000, "an answer without its end"},
      {F(FaultKind::Late, 1, 50), 0, 2, 1000, "late within the time-out"},
      {F(FaultKind::Late, 1, 1000), 0xFC61, 2, 1000, "late beyond the time-out"},
  };
  for (const DriverCase& c : cases) Check(false, c);
}

TEST_F(EmulatorFaultDriverTest, TcpCodes) {
  // Over TCP the driver makes up to three attempts whatever the fault, silence included, and
  // returns 160 when all fail. The register recognises a repeated request: three lost answers
  // leave 1000 in the drawer, not 3000.
  const DriverCase cases[] = {
      {F(FaultKind::CorruptChecksum, 1), 0, 2, 1000, "a bad answer, then the repeat is answered"},
      {F(FaultKind::CorruptChecksum, 3), 160, 2, 1000, "three bad answers"},
      {F(FaultKind::Garbage, 3), 160, 2, 1000, "garbage three times"},
      {F(FaultKind::Status4, 2), 0, 2, 1000, "two attempts answered 4"},
      {F(FaultKind::Status34, 3), 160, 2, 0, "three attempts answered 34"},
      {F(FaultKind::Silent, 1), 0, 2, 1000, "one silent attempt"},
      {F(FaultKind::Silent, 3), 160, 0, 0, "three silent attempts: never arrived"},
      {F(FaultKind::LoseAnswer, 1), 0, 2, 1000,
       "lost once: the repeat gets the answer, no second sale"},
      {F(FaultKind::LoseAnswer, 3), 160, 1, 1000, "lost three times: carried out once"},
      {F(FaultKind::Hangup, 3), 160, 2, 1000, "closed mid-answer three times"},
      {F(FaultKind::NoFrameEnd, 3), 160, 2, 1000, "no frame end three times"},
      {F(FaultKind::Late, 1, 50), 0, 2, 1000, "late within the time-out"},
  };
  for (const DriverCase& c : cases) Check(true, c);
}

TEST_F(EmulatorFaultDriverTest, TcpRefusedWhenTheRegisterIsGone) {
  emu::Emulator e;
  Open(e, true);
  // The driver still holds its opened state when the register goes away, so the failure shows at
  // the next command.
  e.Stop();
  EXPECT_EQ(DAX(XReport), 160);
}

}  // namespace
}  // namespace dax::test

namespace dax::test {
namespace {

// What a register with random faults answers to the same forty requests.
std::vector<std::string> ChaosRun(double chance, uint64_t seed, std::vector<emu::FaultKind> kinds) {
  emu::Options options;
  options.chaos = chance;
  options.chaos_seed = seed;
  options.chaos_kinds = std::move(kinds);
  emu::Register reg(std::move(options));
  emu::Channel line{emu::Link::Serial};
  emu::FrameMaker frames;
  std::vector<std::string> answers;
  // The first request starts the session and the other 39 are alike, so two runs can differ only
  // through chance, seed and kinds.
  for (int i = 0; i < 40; ++i) {
    std::vector<emu::Reply> out;
    reg.Input(line, frames.Next(i == 0 ? 0x01 : 0x43, {}), out);
    // Silence gets an entry of its own, which keeps every list at forty and lets two runs be
    // compared request by request.
    answers.push_back(out.empty() ? "(none)" : out[0].bytes);
  }
  return answers;
}

TEST(EmulatorChaosTest, TheSeedDecidesWhichRequestsMeetWhichFault) {
  const std::vector<FaultKind> kinds = {FaultKind::Silent, FaultKind::Status4};
  const auto first = ChaosRun(0.5, 42, kinds);
  EXPECT_EQ(ChaosRun(0.5, 42, kinds), first);
  EXPECT_NE(ChaosRun(0.5, 43, kinds), first);
  const size_t silent = std::count(first.begin(), first.end(), "(none)");
  // Silence must occur, but not everywhere: with a chance of one half and two kinds, a run of
  // forty has to mix silent and answered requests.
  EXPECT_GT(silent, 0u);
  EXPECT_LT(silent, first.size());
  // Never: every request answered; always with one kind: every one refused.
  for (const std::string& a : ChaosRun(0, 42, kinds)) EXPECT_NE(a, "(none)");
  const auto refused = ChaosRun(1, 42, {FaultKind::Status4});
  for (const std::string& a : refused) EXPECT_EQ(emu::ParseAnswer(a).status, 4);
}

}  // namespace
}  // namespace dax::test
