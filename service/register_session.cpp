/*
 * Drives one register through func_ and journals the steps of jobs. Step opens the link and starts
 * the session where needed, writes a sent row, makes the call, collects the answer's fields and
 * writes the outcome; ReadCounters repeats it for GetNumbers. Probe and Serial go through Call,
 * which does the same without the journal. All of them share open_, session_ and the library's
 * last answer, with no lock here, so calls must come one at a time and fields be read before the
 * next call.
 */
#include "register_session.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "api/result_messages.h"
#include "core/result_codes.h"
#include "link/tcp_timeouts.h"
#include "method_table.h"
#include "platform/deadline.h"
#include "platform/tcp_socket.h"

namespace dax::service {

using nlohmann::json;

namespace {

// The pause doubles from the first value to the second: 50, 100, 200, 400, 800, 1600, then 2000
// ms.
constexpr auto kReadRetryPause = std::chrono::milliseconds(50);
constexpr auto kMaxReadRetryPause = std::chrono::milliseconds(2000);

}  // namespace

std::string FieldAt(const json& fields, int number) {
  // Field 1 is element 0. Number 0 wraps to a huge index and fails the bounds test, and the null
  // fields of a lost step are no array, so both give "".
  const size_t i = static_cast<size_t>(number - 1);
  return fields.is_array() && i < fields.size() && fields[i].is_string()
             ? fields[i].get<std::string>()
             : std::string();
}

// Reads fields 4 to 7. A good word is 0 to 65535, so a negative result can only mean malformed,
// and one bad field drops the whole reading rather than leaving a false zero in it.
std::optional<Counters> CountersFrom(const std::function<std::string(int)>& field) {
  Counters c;
  c.state = ParseWord(field(answer::kStateField));
  if (c.state < 0) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    c.words[i] = ParseWord(field(answer::kFirstCommandField + i));
    if (c.words[i] < 0) return std::nullopt;
  }
  return c;
}

int ParseWord(const std::string& f) {
  if (f.size() != 4) return -1;
  unsigned v = 0;
  for (char ch : f) {
    const int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                  : (ch >= 'A' && ch <= 'F')                   ? ch - 'A' + 10
                  : (ch >= 'a' && ch <= 'f')                   ? ch - 'a' + 10
                                                               : -1;
    if (d < 0) return -1;
    v = v * 16 + static_cast<unsigned>(d);
  }
  // The digits were read high byte first, so the bytes are swapped: "2C01" is read as 0x2C01 and
  // becomes 0x012C, 300.
  return static_cast<int>(((v & 0xFF) << 8) | (v >> 8));
}

// Works in whole hundredths with no floating point, so nothing is rounded. At most 12 characters
// before the dot and 2 after it keep the value far inside int64_t.
std::optional<int64_t> ParseMoney(const std::string& f) {
  const size_t dot = f.find('.');
  const std::string whole = f.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : f.substr(dot + 1);
  if (whole.empty() || whole.size() > 12 || frac.size() > 2) return std::nullopt;
  // The sign is kept apart because the whole part may be zero: "-0.50" has to give -50, and -0
  // would lose it.
  bool negative = false;
  size_t start = 0;
  if (whole[0] == '-') {
    negative = true;
    start = 1;
  }
  if (start == whole.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = start; i < whole.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(whole[i]))) return std::nullopt;
    v = v * 10 + (whole[i] - '0');
  }
  // Pads on the right: "91.8" becomes 91 and "80", 9180, and "5" becomes 500.
  frac.resize(2, '0');
  for (char ch : frac) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  return negative ? -v : v;
}

RegisterSession::RegisterSession(const RegisterConfig& config, std::string password,
                                 Journal& journal)
    : config_(config), password_(std::move(password)), journal_(journal), profile_(config.rules) {
  // The timeouts are set before Open makes its attempt. A failed Open leaves open_ false, and the
  // next Step or Call tries again.
  DaxSetTcpTimeouts(config_.connect_ms, config_.answer_ms);
  Open();
}

RegisterSession::~RegisterSession() {
  LONG ret = 0;
  func_.CloseDLL(&ret);
  FreeTexts();
}

void RegisterSession::Open() {
  LONG ret = 0;
  BSTR op = Text(config_.operator_name);
  BSTR psw = Text(password_);
  if (config_.tcp) {
    func_.OpenTCPDLL(op, psw, Text(config_.host), config_.port, config_.oem ? 1 : 0, &ret);
  } else {
    LONG ignored = 0;
    if (!config_.settings.empty()) func_.SetCommParam(Text(config_.settings), &ignored);
    func_.OpenDLL(op, psw, Text(config_.device), config_.oem ? 1 : 0, &ret);
    // The serial waits count per answer byte; the same bound as over TCP.
    if (ret == 0) func_.SetCommTimeoutMs(config_.answer_ms, config_.answer_ms, &ignored);
  }
  open_ = ret == 0;
  // Frees every string in texts_, not only those made here.
  FreeTexts();
}

// texts_ owns the string and the caller must not free it. Text that FromUtf8 cannot convert
// becomes empty.
BSTR RegisterSession::Text(const std::string& utf8) {
  const std::u16string text = FromUtf8(utf8).value_or(u"");
  texts_.push_back(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                     static_cast<UINT>(text.size())));
  return texts_.back();
}

void RegisterSession::FreeTexts() {
  for (BSTR b : texts_) SysFreeString(b);
  texts_.clear();
}

// Looks only right after STX, so the same characters later in the frame stay. One star for each
// byte keeps the length and the positions of what follows.
std::string RegisterSession::Masked(std::string frame) const {
  // STX, then the password, then the packet identifier.
  if (!password_.empty() && frame.size() > password_.size() && frame[0] == '\x02' &&
      frame.compare(1, password_.size(), password_) == 0)
    frame.replace(1, password_.size(), std::string(password_.size(), '*'));
  return frame;
}

void RegisterSession::KeepContradictionIn(const std::string& path) {
  contradiction_file_ = path;
  std::ifstream in(path);
  std::string why;
  // A file with no line at all leaves the profile in force; an empty first line still drops it.
  if (in && std::getline(in, why)) {
    contradiction_ = why.empty() ? "contradicted before" : why;
    profile_ = RegisterProfile{};
  }
}

void RegisterSession::Contradicted(const std::string& why) {
  // The first reason stands; later ones are neither printed nor written.
  if (!contradiction_.empty()) return;
  std::fprintf(stderr,
               "daxd worker %s: the register contradicts its profile %s (%s); nothing of it is "
               "assumed from now on\n",
               config_.name.c_str(), profile_.name.c_str(), why.c_str());
  // Taken before the reset below, which would turn the name into "unknown".
  contradiction_ = profile_.name + ": " + why;
  profile_ = RegisterProfile{};
  if (!contradiction_file_.empty()) std::ofstream(contradiction_file_) << contradiction_ << "\n";
}

bool RegisterSession::Prints(const std::string& method) {
  // What the counters alone cannot tell after a crash: whether these went.
  static const char* const kPrinting[] = {
      "CloseReceipt", "CancelReceipt", "ShiftOpen", "ShiftClose",  "XReport",  "ToCash",
      "FromCash",     "OpenFDoc",      "PrintFDoc", "PrintOEMDoc", "CloseFDoc"};
  for (const char* m : kPrinting)
    if (method == m) return true;
  return false;
}

bool RegisterSession::Reads(const std::string& method) {
  // Sent again after a crash, these change nothing on the register: their
  // rows wait for the next write.
  return method == "GetNumbers" || method == "GetLastAnswer";
}

bool RegisterSession::IsLost(int code) {
  if (code >= 0 && code <= 69) return false;
  if (code >= 176 && code <= 192) return false;  // refused before anything went out
  // All other codes, negative ones included, count as lost, so an unfamiliar code is read as "may
  // have been carried out".
  return true;
}

std::string RegisterSession::Message(int code) {
  return ToUtf8(ResultMessage(code));
}

// Must run before another call replaces the last answer. A null text still takes its place as "",
// so later fields keep their numbers.
json RegisterSession::AnswerFields() {
  LONG count = 0;
  func_.GetFldsCount(&count);
  json fields = json::array();
  // The text after the last FS is the frame end and checksum, not a field.
  for (LONG i = 1; i < count && i <= 64; ++i) {
    BSTR text = nullptr;
    func_.GetFldStr(i, &text);
    fields.push_back(text != nullptr ? ToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(text),
                                                                  SysStringLen(text)))
                                     : std::string());
    SysFreeString(text);
  }
  return fields;
}

StepOutcome RegisterSession::Step(int64_t job, int attempt, const std::string& method,
                                  const json& args, const std::function<LONG()>& call) {
  if (!open_) Open();
  if (!session_) {
    LONG ret = 0;
    func_.StartSeans(&ret);
    session_ = ret == 0;
  }
  StepOutcome out;
  // The second try happens only when the register asked for a session and got one. Each try has
  // its own journal row, and out describes the last.
  for (int tries = 0; tries < 2; ++tries) {
    // Written before the call, so a crash in between leaves a sent row without an outcome.
    const int64_t seq = journal_.StepSent(job, attempt, method, args,
                                          Prints(method)  ? SentRow::Durable
                                          : Reads(method) ? SentRow::Deferred
                                                          : SentRow::Committed);
    out.seq = seq;
    out.ret = call();
    // Texts go after each try, so call has to make its own Text strings inside itself or a repeat
    // would use freed ones.
    FreeTexts();
    out.lost = IsLost(out.ret);
    out.message = Message(out.ret);
    // A lost step gets null, so fields of an earlier answer cannot pass for its own.
    out.fields = out.lost ? json(nullptr) : AnswerFields();
    journal_.StepDone(job, seq, out.lost ? StepState::Lost : StepState::Answered, out.ret,
                      out.message, out.fields);
    if (out.ret != result::kNeedsSessionStart) break;
    LONG ret = 0;
    func_.StartSeans(&ret);
    session_ = ret == 0;
    if (!session_) break;
  }
  if (out.lost) session_ = false;  // a register that went away may come back without one
  return out;
}

LONG RegisterSession::Call(const std::function<LONG()>& call) {
  if (!open_) Open();
  if (!session_) {
    LONG ret = 0;
    func_.StartSeans(&ret);
    session_ = ret == 0;
  }
  const LONG ret = call();
  // Stricter than Step: any code but 0 makes the next call start the session again.
  if (ret != 0) session_ = false;
  return ret;
}

std::optional<Counters> RegisterSession::Probe() {
  if (Call([this] {
        LONG ret = 0;
        func_.GetNumbers(&ret);
        return ret;
      }) != 0)
    return std::nullopt;
  const json fields = AnswerFields();
  return CountersFrom([&](int n) { return FieldAt(fields, n); });
}

std::optional<std::string> RegisterSession::Serial() {
  if (Call([this] {
        LONG ret = 0;
        func_.GetSerialNum(&ret);
        return ret;
      }) != 0)
    return std::nullopt;
  const std::string serial = FieldAt(AnswerFields(), answer::kFirstCommandField);
  if (serial.empty()) return std::nullopt;
  return serial;
}

std::optional<Counters> RegisterSession::ReadCounters(int64_t job, int attempt,
                                                      Clock::time_point deadline) {
  // The deadline is looked at between tries: one try is made even if it has passed, and a running
  // Step is not cut short. A refusal ends the loop at once; only a lost answer is repeated.
  auto pause = std::chrono::milliseconds(kReadRetryPause);
  do {
    const StepOutcome r = Step(job, attempt, "GetNumbers", json::array(), [this] {
      LONG ret = 0;
      func_.GetNumbers(&ret);
      return ret;
    });
    if (!r.lost) {
      if (r.ret != 0) return std::nullopt;
      return CountersFrom([&](int n) { return FieldAt(r.fields, n); });
    }
    // A register that refuses connections answers at once: do not spin.
    std::this_thread::sleep_until(std::min(deadline, Clock::now() + pause));
    pause = std::min(pause * 2, std::chrono::milliseconds(kMaxReadRetryPause));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// Uses a socket apart from func_, so open_ and session_ stay as they were.
uint32_t RegisterSession::LinkError() const {
  if (!config_.tcp) return 0;
  platform::TcpSocket socket;
  return socket.Connect(platform::ParseIPv4(config_.host), static_cast<uint16_t>(config_.port),
                        platform::Deadline::After(std::chrono::milliseconds(config_.connect_ms)));
}

}  // namespace dax::service
