// The journal: every job and every step in SQLite, written before a step is
// sent and after its answer, so that a restart knows what may have reached
// the register. The main process creates jobs; each worker writes the steps
// and outcomes of its own register's jobs. Nothing a crash would need is
// kept anywhere else.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dax::service {

// A failed read or write of the journal, with SQLite's code and reason.
class JournalError : public std::runtime_error {
 public:
  JournalError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The journal's file or directory went away or was replaced while in use:
// what is written from now on would not be where the next start looks.
class JournalLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the journal knows of a register: who it is and the numbers it last
// showed, and why it is blocked when it is.
struct RegisterRecord {
  std::string serial;
  nlohmann::json numbers;  // {"shift","document","receipt"} as last journaled
  nlohmann::json blocked;  // null, or {"reason","serial","numbers"} of what the register showed
  int64_t updated_ms = 0;  // when it was last written
};

// A job's state; the journal stores its name. The API shows a queued job as
// running.
enum class JobState { Queued, Running, Done, Failed, Uncertain };
NLOHMANN_JSON_SERIALIZE_ENUM(JobState, {{JobState::Queued, "queued"},
                                        {JobState::Running, "running"},
                                        {JobState::Done, "done"},
                                        {JobState::Failed, "failed"},
                                        {JobState::Uncertain, "uncertain"}})
inline constexpr JobState kQueued = JobState::Queued;
inline constexpr JobState kRunning = JobState::Running;
inline constexpr JobState kDone = JobState::Done;
inline constexpr JobState kFailed = JobState::Failed;
inline constexpr JobState kUncertain = JobState::Uncertain;

// A step's state: journaled before it goes out, then its answer, none
// (lost), or confirmed later by the register (resolved).
enum class StepState { Sent, Answered, Resolved, Lost };
NLOHMANN_JSON_SERIALIZE_ENUM(StepState, {{StepState::Sent, "sent"},
                                         {StepState::Answered, "answered"},
                                         {StepState::Resolved, "resolved"},
                                         {StepState::Lost, "lost"}})

// The names as stored; a name the journal does not know reads as the first
// value.
std::string StateName(JobState state);
std::string StateName(StepState state);
JobState JobStateNamed(const std::string& name);
StepState StepStateNamed(const std::string& name);
// For code that reads a state as its stored name.
inline bool operator==(StepState state, std::string_view name) {
  return StateName(state) == name;
}

// How long a finished job's Idempotency-Key is kept.
inline constexpr int64_t kKeyLifetimeMs = 24LL * 3600 * 1000;

struct JobRecord {
  int64_t id = 0;
  std::string register_name;
  std::string kind;
  JobState state = JobState::Queued;
  int attempt = 0;
  nlohmann::json plan;    // the validated request, secrets never in it
  nlohmann::json result;  // null until there is one
  nlohmann::json error;   // null, or {"code","message"}
  nlohmann::json before;  // the register's counters taken before the attempt, or null
  int64_t created_ms = 0;
  std::string key;  // the Idempotency-Key, empty when none was given or it expired
};

struct StepRecord {
  int64_t seq = 0;
  int attempt = 0;
  std::string method;
  nlohmann::json args;
  StepState state = StepState::Sent;
  int ret = 0;
  std::string message;
  nlohmann::json fields;  // the answer's fields, or null
};

// Which jobs a list holds; an empty member does not filter.
struct JobFilter {
  std::string register_name;
  std::string key;
  std::vector<JobState> states;  // any of them
};

// How a step's "sent" row is written before the step goes out.
enum class SentRow {
  Deferred,   // with the next write, or its answer if lost: a read, which changes nothing
  Committed,  // in a commit of its own
  Durable,    // in a commit synced to disk: a step that prints
};

struct CreateOutcome {
  enum Kind { Created, Existing, Conflict, Blocked } kind = Created;
  int64_t id = 0;       // for Blocked, the uncertain job, or 0 when the register itself is
  std::string blocked;  // why the register is blocked, when it is not by a job
};

class Journal {
 public:
  enum class Mode {
    Create,    // the service: creates a missing file, checks its pages, migrates
    Existing,  // a worker: the file the service opened, never a new one
    Reader,    // another register's file, read and never written
  };
  // Opens the file (its directory is never created here); throws
  // std::runtime_error with the reason.
  explicit Journal(const std::string& path, Mode mode = Mode::Create);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  static constexpr int kSchemaVersion = 3;

  // Throws JournalLost once the file or its directory is not the one
  // opened, and ever after.
  void CheckFile();

  // Creates a queued job unless the key is known: the same key with the same
  // request gives the existing job, with another request a conflict. A new
  // job is refused (Blocked, with the id of the uncertain job) while the
  // register's queue is stopped. id: the new job's number, or 0 for the
  // next one of this file.
  CreateOutcome CreateJob(const std::string& register_name, const std::string& kind,
                          const std::string& key, const std::string& request_hash,
                          const nlohmann::json& plan, int64_t id = 0);
  // The job of that Idempotency-Key and the hash of its request.
  std::optional<std::pair<int64_t, std::string>> KeyedJob(const std::string& key);
  std::optional<JobRecord> Job(int64_t id);
  std::vector<StepRecord> Steps(int64_t job_id);
  // The oldest job of the register that is not done or failed.
  std::optional<JobRecord> NextJob(const std::string& register_name);
  // The register's unfinished jobs, oldest first, for the API.
  std::vector<int64_t> OpenJobs(const std::string& register_name);
  // The latest jobs of every register, newest first; on the first page
  // (before 0) uncertain ones before all, on the next ones the jobs older
  // than before.
  std::vector<JobRecord> RecentJobs(int limit, int64_t before = 0, const JobFilter& filter = {});

  // An attempt without counters yet is written with the next write: until
  // then the attempt has sent reads only, and a restart that finds the one
  // before it learns the same.
  void StartAttempt(int64_t job_id, int attempt, const nlohmann::json& before);
  void SetState(int64_t job_id, JobState state, const nlohmann::json& result,
                const nlohmann::json& error);
  // Journals a step as sent before it goes out, as row says; returns its
  // number. A step that prints is journaled durably: its row survives a
  // crash of the machine.
  int64_t StepSent(int64_t job_id, int attempt, const std::string& method,
                   const nlohmann::json& args, SentRow row = SentRow::Committed);
  // Records a step's answer. It is written with the next write of this
  // journal (the next step's "sent" row, the outcome), in its commit: a
  // crash before that leaves the step "sent", which a restart resolves as
  // it resolves any step whose answer it never saw.
  void StepDone(int64_t job_id, int64_t seq, StepState state, int ret, const std::string& message,
                const nlohmann::json& fields);
  // Only an uncertain job can be resolved; false otherwise.
  bool Resolve(int64_t job_id, bool printed, const std::string& note);
  // Keys of finished jobs older than max_age_ms are forgotten; of one
  // register's jobs only when register_name is given.
  void ExpireKeys(int64_t max_age_ms, const std::string& register_name = "");
  // Removes up to batch of the register's finished jobs (done or failed)
  // last changed more than max_age_ms ago, with their steps, in one short
  // commit; returns how many went.
  int Prune(const std::string& register_name, int64_t max_age_ms, int batch);

  // The register as journaled; nothing when the journal never saw it.
  std::optional<RegisterRecord> Register(const std::string& name);
  // The newest record of that serial number under any name, not blocked:
  // one register may be reached by more than one link.
  std::optional<RegisterRecord> RegisterBySerial(const std::string& serial);
  // The counters before the register's latest attempt, or null: what a
  // journal written before registers were recorded knows of it.
  nlohmann::json LatestBefore(const std::string& name);
  void SaveRegister(const std::string& name, const RegisterRecord& record);
  // The numbers the register (under each of its names) showed last.
  void SaveNumbers(const std::string& name, const nlohmann::json& numbers);
  // Only a blocked register is confirmed, and only as the register it
  // showed; false otherwise.
  bool ConfirmRegister(const std::string& name, const std::string& serial);
  // A small write, to learn whether the journal takes writes again.
  void Touch(const std::string& name);

  // What this connection wrote: its commits, and the syncs of its durable
  // writes. Read from any thread.
  uint64_t Commits() const { return commits_.load(std::memory_order_relaxed); }
  uint64_t Syncs() const { return syncs_.load(std::memory_order_relaxed); }

  // The registers this file holds jobs or a record of.
  std::vector<std::string> RegisterNames();
  // The largest job number this file ever gave or holds.
  int64_t LargestJobId();
  // A value of the file's own, empty when it has none; set durably.
  std::string Meta(const std::string& key);
  void SetMeta(const std::string& key, const std::string& value);
  // Copies the register's jobs, steps and record from the journal at path
  // into this one, durably; rows this one has already are kept. Run again
  // after a crash, it copies nothing twice.
  void CopyRegisterFrom(const std::string& path, const std::string& name);
  // Removes the register's jobs, steps and record from this file.
  void DropRegister(const std::string& name);

 private:
  class Statement;
  // SQLite's busy handler: short pauses until the write lock is free, for
  // ten seconds at most.
  static int WaitForTurn(void* self, int count);
  std::chrono::steady_clock::time_point busy_since_;
  void Exec(const char* sql);
  template <class F>
  void Durable(F write);
  // One transaction: what waits to be written, then write.
  template <class F>
  void Commit(F write);
  void WritePending();
  struct Answer {
    int64_t job_id = 0, seq = 0;
    std::string state;
    int ret = 0;
    std::string message;
    nlohmann::json fields;
  };
  std::optional<Answer> answer_;  // a step's answer not yet written
  struct PendingStep {
    StepRecord step;
    int64_t job_id = 0;
  };
  std::vector<PendingStep> pending_steps_;  // deferred "sent" rows, with their answers
  struct PendingAttempt {
    int64_t job_id = 0;
    int attempt = 0;
  };
  std::optional<PendingAttempt> pending_attempt_;
  bool Pending() const { return answer_ || !pending_steps_.empty() || pending_attempt_; }
  void WriteAttempt(int64_t job_id, int attempt, const nlohmann::json& before);
  void Migrate(Mode mode);
  [[noreturn]] void Fail();
  std::atomic<uint64_t> commits_{0}, syncs_{0};
  std::string path_;
  dev_t file_dev_ = 0, dir_dev_ = 0;
  ino_t file_ino_ = 0, dir_ino_ = 0;
  std::string lost_;  // why the file is not the one opened, once it is not
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;  // by the address of their text
};

int64_t NowMs();

}  // namespace dax::service
