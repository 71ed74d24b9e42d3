// The journal: every job and every step in SQLite, written before a step is
// sent and after its answer, so that a restart knows what may have reached
// the register. The main process creates jobs; each worker writes the steps
// and outcomes of its own register's jobs. Nothing a crash would need is
// kept anywhere else.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace dax::service {

// Job states as stored; the API shows "queued" as "running".
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kRunning = "running";
inline constexpr const char* kDone = "done";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kUncertain = "uncertain";

struct JobRecord {
  int64_t id = 0;
  std::string register_name;
  std::string kind;
  std::string state;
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
  std::string state;  // "sent", "answered", "resolved", "lost"
  int ret = 0;
  std::string message;
  nlohmann::json fields;  // the answer's fields, or null
};

struct CreateOutcome {
  enum Kind { Created, Existing, Conflict, Blocked } kind = Created;
  int64_t id = 0;
};

class Journal {
 public:
  // Opens or creates the file (and its directory's last component is not
  // created here); throws std::runtime_error with the reason.
  explicit Journal(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  static constexpr int kSchemaVersion = 1;

  // Creates a queued job unless the key is known: the same key with the same
  // request gives the existing job, with another request a conflict. A new
  // job is refused (Blocked, with the id of the uncertain job) while the
  // register's queue is stopped.
  CreateOutcome CreateJob(const std::string& register_name, const std::string& kind,
                          const std::string& key, const std::string& request_hash,
                          const nlohmann::json& plan);
  std::optional<JobRecord> Job(int64_t id);
  std::vector<StepRecord> Steps(int64_t job_id);
  // The oldest job of the register that is not done or failed.
  std::optional<JobRecord> NextJob(const std::string& register_name);
  // The register's unfinished jobs, oldest first, for the API.
  std::vector<int64_t> OpenJobs(const std::string& register_name);
  // The latest jobs of every register, newest first, uncertain ones before all.
  std::vector<JobRecord> RecentJobs(int limit);

  void StartAttempt(int64_t job_id, int attempt, const nlohmann::json& before);
  void SetState(int64_t job_id, const char* state, const nlohmann::json& result,
                const nlohmann::json& error);
  // Journals a step as sent before it goes out; returns its number. A step
  // that prints is journaled durably: its row survives a crash of the machine.
  int64_t StepSent(int64_t job_id, int attempt, const std::string& method,
                   const nlohmann::json& args, bool durable = false);
  void StepDone(int64_t job_id, int64_t seq, const char* state, int ret, const std::string& message,
                const nlohmann::json& fields);
  // Only an uncertain job can be resolved; false otherwise.
  bool Resolve(int64_t job_id, bool printed, const std::string& note);
  // Keys of finished jobs older than max_age_ms are forgotten.
  void ExpireKeys(int64_t max_age_ms);

 private:
  class Statement;
  void Exec(const char* sql);
  template <class F>
  void Durable(F write);
  void WriteAttempt(int64_t job_id, int attempt, const nlohmann::json& before);
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;  // by the address of their text
};

int64_t NowMs();

}  // namespace dax::service
