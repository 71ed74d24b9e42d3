// One register driven through the library in this process: the link, the
// session, every step journaled before it is sent and after its answer.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/func.h"
#include "config.h"
#include "journal.h"

namespace dax::service {

struct StepOutcome {
  int64_t seq = 0;  // its row in the journal
  int ret = 0;
  bool lost = false;      // the answer never came: the step may or may not have been carried out
  nlohmann::json fields;  // the answer's fields from 1 on, strings
  std::string message;
};

using Clock = std::chrono::steady_clock;

class RegisterSession {
 public:
  RegisterSession(const RegisterConfig& config, std::string password, Journal& journal);
  ~RegisterSession();
  RegisterSession(const RegisterSession&) = delete;
  RegisterSession& operator=(const RegisterSession&) = delete;

  TFunc& func() { return func_; }
  const RegisterConfig& config() const { return config_; }
  // What may be assumed about the register: the configured profile until
  // the register contradicts it, then nothing.
  const RegisterProfile& profile() const { return profile_; }
  // Drops the profile at once and for good: the reason is kept in the file
  // (beside the journal), which a later worker reads before its first job.
  void Contradicted(const std::string& why);
  void KeepContradictionIn(const std::string& path);
  const std::string& contradiction() const { return contradiction_; }
  Journal& journal() { return journal_; }

  // Runs one step of a job: journaled as sent, called, journaled with its
  // answer. A register that lost its session gets it again and the step is
  // repeated: a register without a session carries nothing out.
  StepOutcome Step(int64_t job, int attempt, const std::string& method, const nlohmann::json& args,
                   const std::function<LONG()>& call);

  // GetNumbers, repeated while its answer is lost and the deadline allows,
  // each pause twice the last: a register that does not answer costs a few
  // rows, not one every few milliseconds.
  std::optional<Counters> ReadCounters(int64_t job, int attempt, Clock::time_point deadline);

  // What the system says of the link now, for a job that ends without an
  // answer: a TCP register is tried by a connection of its own (10061
  // refused, 10060 timed out); 0 when it connects, or for a serial one.
  uint32_t LinkError() const;

  // The counters outside any job, for the register's status; not journaled.
  std::optional<Counters> Probe();
  // The register's serial number, outside any job; not journaled.
  std::optional<std::string> Serial();

  // The answer fields of the last answer, from 1 on.
  nlohmann::json AnswerFields();

  BSTR Text(const std::string& utf8);  // freed with the next Step

  // A request frame as GetCommand gives it, the password in it starred.
  std::string Masked(std::string frame) const;

  // Codes that say the answer was lost: neither a register status nor a
  // refusal of the driver's own before anything was sent.
  static bool IsLost(int code);
  // Steps that print, whose "sent" rows are written durably.
  static bool Prints(const std::string& method);
  // Whether the method only reads the register.
  static bool Reads(const std::string& method);
  static std::string Message(int code);

 private:
  void FreeTexts();
  void Open();
  // Opens the link and the session where needed, then calls.
  LONG Call(const std::function<LONG()>& call);

  RegisterConfig config_;
  std::string password_;
  Journal& journal_;
  RegisterProfile profile_;
  std::string contradiction_, contradiction_file_;
  TFunc func_;
  bool open_ = false;  // the link; a serial device may come later
  bool session_ = false;
  std::vector<BSTR> texts_;
};

// The library's answer field numbering: the state word is field 4, the
// command's own fields follow it.
namespace answer {
inline constexpr int kStateField = 4;
inline constexpr int kFirstCommandField = 5;
}  // namespace answer

// Field number of an answer's fields as a step journals them (from 1 on);
// "" when it has none.
std::string FieldAt(const nlohmann::json& fields, int number);

// The state word and the three numbers of a GetNumbers answer, its fields
// read by number; nothing when one is malformed.
std::optional<Counters> CountersFrom(const std::function<std::string(int)>& field);

// "0100" (a word, low byte first) to 1; -1 when malformed.
int ParseWord(const std::string& field);
// "91.80" to 9180; nothing when malformed.
std::optional<int64_t> ParseMoney(const std::string& field);

}  // namespace dax::service
