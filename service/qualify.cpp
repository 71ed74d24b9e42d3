/*
 * Runs a register through a fixed series of operations and works out from the counters and state
 * word read between them how it numbers documents, receipts and shifts. RunQualify takes the
 * register's lock before Probe opens the driver, then compares successive readings, so the order
 * of the steps is part of the method. Findings go into a RegisterProfile, with the readings and
 * the confirmed or unconfirmed assumptions beside them, and come out as JSON. Bad arguments return
 * 2, a failed run 1.
 */
#include "qualify.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/func.h"
#include "config.h"
#include "method_table.h"
#include "owner_lock.h"
#include "register_profile.h"
#include "register_session.h"
#include "requests.h"

namespace dax::service {

using nlohmann::json;

namespace {

// The driver as qualification uses it: every call's status and answer kept.
class Probe {
 public:
  // Opens the link and starts the session; opened() is 0 only when both succeeded, else the status
  // of the first that failed.
  explicit Probe(const RegisterConfig& reg, const std::string& password) {
    LONG ret = 0;
    if (reg.tcp) {
      f_.OpenTCPDLL(Text(reg.operator_name), Text(password), Text(reg.host), reg.port,
                    reg.oem ? 1 : 0, &ret);
    } else {
      LONG ignored = 0;
      // Set before OpenDLL so that the port opens with them; the status is dropped, and the open's
      // own result decides.
      if (!reg.settings.empty()) f_.SetCommParam(Text(reg.settings), &ignored);
      f_.OpenDLL(Text(reg.operator_name), Text(password), Text(reg.device), reg.oem ? 1 : 0, &ret);
    }
    opened_ = ret;
    if (ret == 0) f_.StartSeans(&ret);
    if (opened_ == 0) opened_ = ret;
  }
  ~Probe() {
    LONG ret = 0;
    f_.CloseDLL(&ret);
    // Freed after CloseDLL, so the texts outlive the driver calls that were given them.
    for (BSTR b : texts_) SysFreeString(b);
  }
  int opened() const { return opened_; }
  TFunc& f() { return f_; }
  // The returned string belongs to texts_ and must not be freed by the caller. Text that does not
  // convert is passed as an empty string.
  BSTR Text(const std::string& utf8) {
    const std::u16string t = FromUtf8(utf8).value_or(u"");
    texts_.push_back(
        SysAllocStringLen(reinterpret_cast<const OLECHAR*>(t.data()), static_cast<UINT>(t.size())));
    return texts_.back();
  }
  std::string Field(int number) {
    BSTR text = nullptr;
    f_.GetFldStr(number, &text);
    return Taken(text);
  }
  std::string Answer() {
    BSTR text = nullptr;
    f_.GetAnswer(&text);
    return Taken(text);
  }
  // The three numbers and the state word; nothing when the register refuses.
  std::optional<Counters> Numbers() {
    // GetNumbers has to come first: the fields read below are those of the driver's latest answer.
    LONG ret = 0;
    f_.GetNumbers(&ret);
    if (ret != 0) return std::nullopt;
    return CountersFrom([this](int n) { return Field(n); });
  }

 private:
  // A text the driver handed over, in UTF-8, and freed.
  static std::string Taken(BSTR text) {
    // The length comes from SysStringLen, not from a terminator. A null text gives an empty
    // string, and SysFreeString accepts null.
    std::string out =
        text != nullptr
            ? ToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(text), SysStringLen(text)))
            : std::string();
    SysFreeString(text);
    return out;
  }
  TFunc f_;
  int opened_ = 0;
  std::vector<BSTR> texts_;
};

// Which words moved by exactly one, and whether any moved otherwise.
struct Moved {
  std::vector<int> by_one;  // 1 to 3
  bool other = false;
};
Moved Compare(const Counters& a, const Counters& b) {
  Moved m;
  for (int i = 0; i < 3; ++i) {
    // The counters wrap at 16 bits: 65535 to 0 gives 1, a plain step. A fall from 5 to 4 gives
    // 65535 and so counts as other.
    const int d = (b.words[i] - a.words[i] + 65536) % 65536;
    if (d == 1) m.by_one.push_back(i + 1);
    if (d > 1) m.other = true;
  }
  return m;
}

// The one bit set in b and not in a; 0 when none or several.
uint16_t NewBit(int a, int b) {
  const int set = b & ~a & 0xFFFF;
  // A single bit has nothing in common with itself less one: state 1 to 5 sets 4, and 4 & 3 is 0.
  // State 1 to 7 sets 6, and 6 & 5 is 4, so the answer is 0.
  return set != 0 && (set & (set - 1)) == 0 ? static_cast<uint16_t>(set) : 0;
}

int Usage(const char* error) {
  std::fprintf(stderr,
               "daxd qualify: %s\n"
               "usage: daxd qualify NAME=LINK [--out FILE] [--open-shift] [--password-env VAR]\n"
               "  prints an X report and opens and cancels a receipt, reading the numbers\n"
               "  and the state word before and after each; --open-shift opens a closed\n"
               "  shift first (that prints its opening document)\n",
               error);
  return 2;
}

}  // namespace

int RunQualify(int argc, char** argv) {
  std::string target, out_path, password_env;
  bool open_shift = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--open-shift") {
      // An option that needs a value but comes last fails this test and ends in the usage error,
      // as it starts with a dash.
      open_shift = true;
    } else if ((arg == "--out" || arg == "--password-env") && i + 1 < argc) {
      (arg == "--out" ? out_path : password_env) = argv[++i];
    } else if (arg[0] != '-' && target.empty()) {
      target = arg;
    } else {
      return Usage(("unexpected " + arg).c_str());
    }
  }
  if (target.empty()) return Usage("name the register: NAME=LINK");
  std::string error;
  auto reg = ParseRegisterOption(target, error);
  if (!reg) return Usage(error.c_str());
  std::string password;
  if (!password_env.empty()) {
    const char* value = std::getenv(password_env.c_str());
    if (value == nullptr) return Usage("the password variable is not set");
    // Copied before the variable is removed, because value points into the environment.
    password = value;
    ::unsetenv(password_env.c_str());
  }

  // Nothing else may drive the register meanwhile: a daxd's jobs would move
  // the numbers this reads, and learn it a wrong profile.
  const std::string runtime_dir = RuntimeDirectory(Config{}, error);
  // A default Config names no directory of its own here; a daemon configured with another one is
  // still met through the machine-wide name.
  if (runtime_dir.empty()) return std::fprintf(stderr, "daxd qualify: %s\n", error.c_str()), 1;
  // Declared before probe and so destroyed after it: the driver is closed before the register is
  // given up.
  const auto owner = TakeRegisterLock(RegisterLockPath(runtime_dir, *reg), error);
  if (!owner)
    return std::fprintf(stderr, "daxd qualify: the register is in use: %s\n", error.c_str()), 1;
  Probe probe(*reg, password);
  password.assign(password.size(), '\0');
  if (probe.opened() != 0) {
    std::fprintf(stderr, "daxd qualify: the register does not answer: %s\n",
                 RegisterSession::Message(probe.opened()).c_str());
    return 1;
  }
  TFunc& f = probe.f();
  json steps = json::array(), assumptions = json::array();
  // note keeps an assumption with its evidence, read records a reading even when it is refused (as
  // null), and call reports a refused command on stderr.
  auto note = [&](const std::string& what, bool confirmed, const std::string& seen) {
    assumptions.push_back({{"assumption", what}, {"confirmed", confirmed}, {"seen", seen}});
  };
  auto read = [&](const char* after) -> std::optional<Counters> {
    auto c = probe.Numbers();
    steps.push_back({{"after", after}, {"numbers", c ? c->ToJson() : json(nullptr)}});
    return c;
  };
  auto call = [&](const char* name, LONG ret) {
    if (ret != 0)
      std::fprintf(stderr, "daxd qualify: %s refused: %d %s\n", name, static_cast<int>(ret),
                   RegisterSession::Message(ret).c_str());
    return ret == 0;
  };

  RegisterProfile learned;
  learned.name = reg->name;
  // Turns false once the numbers move in a way the profile has no terms for; the run still goes on
  // to collect its evidence.
  bool describable = true;

  auto start = read("start");
  if (!start) return std::fprintf(stderr, "daxd qualify: GetNumbers refused\n"), 1;
  LONG ret = 0;
  // Opening the shift shows its number's word and its state bit.
  std::vector<int> shift_moved;
  if (open_shift) {
    f.ShiftOpen(probe.Text(""), &ret);
    // A refused ShiftOpen does not end the run: start stays the baseline and no shift bit is
    // noted.
    if (ret == 0) {
      const auto opened = read("ShiftOpen");
      if (!opened) return 1;
      const uint16_t bit = NewBit(start->state, opened->state);
      if (bit != 0) learned.shift_open_bit = bit;
      note("a state bit says the shift is open", bit != 0,
           bit != 0 ? "bit " + std::to_string(bit) + " set by ShiftOpen" : "no single bit set");
      shift_moved = Compare(*start, *opened).by_one;
      // The new baseline, so that the X report is not charged with what the opening moved.
      start = opened;
    }
  }

  f.XReport(&ret);
  if (!call("XReport", ret)) return 1;
  const auto after_x = read("XReport");
  if (!after_x) return 1;
  const Moved x = Compare(*start, *after_x);
  // Going from 40, 120, 7 to 40, 121, 7 makes word 2 the document word. No move, two words moved
  // or a larger jump leaves it unknown.
  if (x.by_one.size() == 1 && !x.other) {
    learned.document_word = x.by_one[0];
    learned.documents_counted.insert(kXReport);
    // The shift's number moved at its opening, and maybe the document's too;
    // each kind of document is counted only where it was seen counted.
    const bool opening_counted =
        std::find(shift_moved.begin(), shift_moved.end(), x.by_one[0]) != shift_moved.end();
    if (opening_counted) learned.documents_counted.insert(kShiftOpen);
    // If the opening moved words 2 and 3 and the X report moved 2, then 3 is left and is the
    // shift's. With none or several left, shift_word stays unset.
    std::erase(shift_moved, x.by_one[0]);
    if (shift_moved.size() == 1) learned.shift_word = shift_moved[0];
    if (open_shift)
      note("the shift number moves when a shift opens", shift_moved.size() == 1,
           std::to_string(shift_moved.size()) + " other word(s) moved by ShiftOpen");
  } else {
    describable = false;
  }
  note("one word counts each X report, by one", x.by_one.size() == 1 && !x.other,
       "an X report moved " + std::to_string(x.by_one.size()) + " word(s) by one" +
           (x.other ? " and another by more" : ""));
  // A shift close and a cash movement print fiscal documents an installer
  // does not accept: how they are counted is not seen, so not assumed.
  note("a shift close and a cash movement count one document each", false,
       "not printed in qualification: those jobs are decided by the protocol alone");

  f.StartReceipt(0, 1, probe.Text(""), probe.Text(""), probe.Text(""), &ret);
  if (!call("StartReceipt", ret)) return 1;
  const auto open = read("StartReceipt");
  // Sent before open is checked, so a failed reading does not leave the receipt open on the
  // register.
  f.CancelReceipt(&ret);
  if (!call("CancelReceipt", ret) || !open) return 1;
  const auto cancelled = read("CancelReceipt");
  if (!cancelled) return 1;

  // The baseline is the reading after the X report, the last one before the receipt. The bit is
  // learned only if the cancel clears it again, since a bit that stays set would not mean an open
  // receipt.
  const uint16_t receipt_bit = NewBit(after_x->state, open->state);
  const bool bit_clears = receipt_bit != 0 && (cancelled->state & receipt_bit) == 0;
  if (bit_clears) learned.receipt_open_bit = receipt_bit;
  note("a state bit says a receipt is open", bit_clears,
       receipt_bit != 0 ? "bit " + std::to_string(receipt_bit) + " set by StartReceipt" +
                              (bit_clears ? ", cleared by CancelReceipt" : ", not cleared")
                        : "no single bit set by StartReceipt");

  // At its start a receipt moves its own number, and the document's where
  // documents count as they begin.
  const Moved at_start = Compare(*after_x, *open);
  std::vector<int> receipt_words;
  // The document word is passed over, as it may move at the start too; what is left can only be
  // the receipt's.
  for (int w : at_start.by_one)
    if (!learned.document_word || w != *learned.document_word) receipt_words.push_back(w);
  if (at_start.other) describable = false;
  if (receipt_words.size() == 1) {
    learned.receipt_word = receipt_words[0];
    learned.receipt_moves = Moves::AtStart;
    // Measured from before the receipt to after the cancel, with wrap: 50 to 51 gives 1, the
    // number is kept; 50 to 50 gives 0, it is given back. Any other value leaves
    // cancel_moves_receipt unset and the note unconfirmed.
    const int kept =
        (cancelled->words[receipt_words[0] - 1] - after_x->words[receipt_words[0] - 1] + 65536) %
        65536;
    if (kept == 1 || kept == 0) learned.cancel_moves_receipt = kept == 1;
    note("the receipt number moves when a receipt begins", true,
         "word " + std::to_string(receipt_words[0]) + " moved by StartReceipt");
    note(
        kept == 1 ? "a cancelled receipt keeps its number" : "a cancel gives the number back",
        kept <= 1,
        "word " + std::to_string(receipt_words[0]) + " after the cancel: +" + std::to_string(kept));
  } else if (receipt_words.empty()) {
    // Counted at the close, which qualification does not print: which word
    // it is cannot be seen, so nothing of the receipt number is assumed.
    note("the receipt number moves when a receipt begins", false,
         "no word moved by StartReceipt: it may move at the close, which qualification does "
         "not print; receipts are decided by the protocol alone");
  } else {
    // Several words besides the document's moved, so none can be singled out as the receipt
    // number.
    describable = false;
  }
  // By elimination: with document word 2 and receipt word 1, the shift word is 3. The two known
  // words differ, so exactly one is left.
  if (learned.document_word && learned.receipt_word && !learned.shift_word)
    for (int w = 1; w <= 3; ++w)
      if (w != *learned.document_word && w != *learned.receipt_word) learned.shift_word = w;

  // A refusal: the close of a receipt that is not open prints nothing.
  f.CloseReceipt(&ret);
  // Read straight after the close, before another call replaces the answer.
  const std::string refusal = probe.Answer();
  // The length test keeps substr(2, 2) within the text. When the close succeeds or its status
  // falls outside 1 to 255, refusals_echo_code stays unset.
  if (ret > 0 && ret < 256 && refusal.size() >= 4) {
    learned.refusals_echo_code = refusal.substr(2, 2) == "14";
    note("a refusal's answer carries the command code", *learned.refusals_echo_code,
         "the close refused with " + std::to_string(ret) + " came back under code " +
             refusal.substr(2, 2));
  }

  // When the numbers fit no profile, what was learned is dropped whole rather than written in
  // part; only the name is put back, and the evidence below is kept.
  json profile = describable ? learned.ToJson() : RegisterProfile{}.ToJson();
  if (!describable) profile["profile"] = reg->name;
  profile["qualification"] = {{"link", reg->LinkText()},
                              {"describable", describable},
                              {"assumptions", assumptions},
                              {"steps", steps}};
  const std::string text = profile.dump(2) + "\n";
  if (!describable)
    std::fprintf(stderr,
                 "daxd qualify: the register's numbers move in no way a profile describes; "
                 "it stays on unknown\n");
  // The summary goes to stderr, so stdout carries nothing but the JSON.
  for (const json& a : assumptions)
    std::fprintf(stderr, "daxd qualify: %s %s (%s)\n",
                 a["confirmed"].get<bool>() ? "confirmed:    " : "not confirmed:",
                 a["assumption"].get<std::string>().c_str(), a["seen"].get<std::string>().c_str());
  if (out_path.empty()) {
    std::fputs(text.c_str(), stdout);
  } else if (!(std::ofstream(out_path) << text)) {
    std::fprintf(stderr, "daxd qualify: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // Also reached when describable is false: the run itself succeeded, and the outcome is in the
  // JSON.
  return 0;
}

}  // namespace dax::service
