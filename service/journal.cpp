#include "journal.h"

#include <chrono>
#include <stdexcept>

namespace dax::service {

using nlohmann::json;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One prepared statement, finalized when it goes; parameters are bound, never
// spliced into the text.
class Journal::Statement {
 public:
  // Statements are prepared once per journal and reset after each use.
  Statement(Journal& journal, const char* sql) : db_(journal.db_) {
    sqlite3_stmt*& cached = journal.statements_[sql];
    if (cached == nullptr && sqlite3_prepare_v2(db_, sql, -1, &cached, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("journal: ") + sqlite3_errmsg(db_));
    stmt_ = cached;
  }
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindNull(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("journal: ") + sqlite3_errmsg(db_));
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  }
  json Json(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return nullptr;
    return json::parse(Text(col), nullptr, false);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  register TEXT NOT NULL,
  kind TEXT NOT NULL,
  idem_key TEXT UNIQUE,
  request_hash TEXT NOT NULL,
  plan TEXT NOT NULL,
  state TEXT NOT NULL,
  attempt INTEGER NOT NULL DEFAULT 0,
  before TEXT,
  result TEXT,
  error TEXT,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS jobs_open ON jobs(register, state, id);
CREATE TABLE IF NOT EXISTS steps(
  job_id INTEGER NOT NULL REFERENCES jobs(id),
  seq INTEGER NOT NULL,
  attempt INTEGER NOT NULL,
  method TEXT NOT NULL,
  args TEXT NOT NULL,
  state TEXT NOT NULL,
  ret INTEGER NOT NULL DEFAULT 0,
  message TEXT NOT NULL DEFAULT '',
  fields TEXT,
  PRIMARY KEY(job_id, seq));
)sql";

constexpr const char* kJobColumns =
    "id, register, kind, state, attempt, plan, result, error, before, created_ms, idem_key";

template <class S>
JobRecord ReadJob(const S& s) {
  JobRecord j;
  j.id = s.Int(0);
  j.register_name = s.Text(1);
  j.kind = s.Text(2);
  j.state = s.Text(3);
  j.attempt = static_cast<int>(s.Int(4));
  j.plan = s.Json(5);
  j.result = s.Json(6);
  j.error = s.Json(7);
  j.before = s.Json(8);
  j.created_ms = s.Int(9);
  j.key = s.Text(10);
  return j;
}

std::string Dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Journal::Journal(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the journal " + path + ": " + why);
  }
  // Several processes write the one file; each waits its turn.
  sqlite3_busy_timeout(db_, 10000);
  try {
    Exec("PRAGMA journal_mode=WAL");
    // A commit survives a crash of the process at once; the writes that must
    // survive a crash of the machine too are made Durable().
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
    Exec("BEGIN IMMEDIATE");
    Exec(kSchema);
    Statement get(*this, "SELECT value FROM meta WHERE key='schema_version'");
    if (get.Step()) {
      if (get.Text(0) != std::to_string(kSchemaVersion))
        throw std::runtime_error("the journal " + path + " has schema version " + get.Text(0) +
                                 ", this daxd knows " + std::to_string(kSchemaVersion));
    } else {
      Statement put(*this, "INSERT INTO meta(key, value) VALUES('schema_version', ?1)");
      put.Bind(1, std::to_string(kSchemaVersion)).Step();
    }
    Exec("COMMIT");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Journal::~Journal() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Journal::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string why = message != nullptr ? message : "unknown";
    sqlite3_free(message);
    throw std::runtime_error("journal: " + why);
  }
}

CreateOutcome Journal::CreateJob(const std::string& register_name, const std::string& kind,
                                 const std::string& key, const std::string& request_hash,
                                 const json& plan) {
  Exec("BEGIN IMMEDIATE");
  try {
    CreateOutcome out;
    bool found = false;
    if (!key.empty()) {
      Statement find(*this, "SELECT id, request_hash FROM jobs WHERE idem_key=?1");
      find.Bind(1, key);
      if (find.Step()) {
        found = true;
        out.id = find.Int(0);
        out.kind = find.Text(1) == request_hash ? CreateOutcome::Existing : CreateOutcome::Conflict;
      }
    }
    if (!found) {
      Statement blocked(*this,
                        "SELECT id FROM jobs WHERE register=?1 AND state='uncertain' ORDER BY id "
                        "LIMIT 1");
      blocked.Bind(1, register_name);
      if (blocked.Step()) {
        out.kind = CreateOutcome::Blocked;
        out.id = blocked.Int(0);
        found = true;
      }
    }
    if (!found) {
      Statement insert(*this,
                       "INSERT INTO jobs(register, kind, idem_key, request_hash, plan, state, "
                       "created_ms, updated_ms) VALUES(?1, ?2, ?3, ?4, ?5, 'queued', ?6, ?6)");
      insert.Bind(1, register_name).Bind(2, kind);
      if (key.empty())
        insert.BindNull(3);
      else
        insert.Bind(3, key);
      insert.Bind(4, request_hash).Bind(5, Dump(plan)).Bind(6, NowMs()).Step();
      out.id = sqlite3_last_insert_rowid(db_);
    }
    Exec("COMMIT");
    return out;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<JobRecord> Journal::Job(int64_t id) {
  static const std::string sql = std::string("SELECT ") + kJobColumns + " FROM jobs WHERE id=?1";
  Statement s(*this, sql.c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadJob(s);
}

std::vector<StepRecord> Journal::Steps(int64_t job_id) {
  Statement s(*this,
              "SELECT seq, attempt, method, args, state, ret, message, fields FROM steps "
              "WHERE job_id=?1 ORDER BY seq");
  s.Bind(1, job_id);
  std::vector<StepRecord> steps;
  while (s.Step()) {
    StepRecord r;
    r.seq = s.Int(0);
    r.attempt = static_cast<int>(s.Int(1));
    r.method = s.Text(2);
    r.args = s.Json(3);
    r.state = s.Text(4);
    r.ret = static_cast<int>(s.Int(5));
    r.message = s.Text(6);
    r.fields = s.Json(7);
    steps.push_back(std::move(r));
  }
  return steps;
}

std::optional<JobRecord> Journal::NextJob(const std::string& register_name) {
  static const std::string sql =
      std::string("SELECT ") + kJobColumns +
      " FROM jobs WHERE register=?1 AND state IN ('queued','running','uncertain') "
      "ORDER BY id LIMIT 1";
  Statement s(*this, sql.c_str());
  s.Bind(1, register_name);
  if (!s.Step()) return std::nullopt;
  return ReadJob(s);
}

std::vector<int64_t> Journal::OpenJobs(const std::string& register_name) {
  Statement s(*this,
              "SELECT id FROM jobs WHERE register=?1 AND state IN ('queued','running','uncertain') "
              "ORDER BY id");
  s.Bind(1, register_name);
  std::vector<int64_t> ids;
  while (s.Step()) ids.push_back(s.Int(0));
  return ids;
}

std::vector<JobRecord> Journal::RecentJobs(int limit) {
  // An uncertain job stops its register's queue: it stays on top, however
  // many jobs came after it.
  static const std::string sql = std::string("SELECT ") + kJobColumns +
                                 " FROM jobs ORDER BY state='uncertain' DESC, id DESC LIMIT ?1";
  Statement s(*this, sql.c_str());
  s.Bind(1, static_cast<int64_t>(limit));
  std::vector<JobRecord> jobs;
  while (s.Step()) jobs.push_back(ReadJob(s));
  return jobs;
}

template <class F>
void Journal::Durable(F write) {
  // In WAL mode the sync of this commit also carries every commit before it.
  Exec("PRAGMA synchronous=FULL");
  try {
    write();
  } catch (...) {
    Exec("PRAGMA synchronous=NORMAL");
    throw;
  }
  Exec("PRAGMA synchronous=NORMAL");
}

void Journal::StartAttempt(int64_t job_id, int attempt, const json& before) {
  if (!before.is_null()) return Durable([&] { WriteAttempt(job_id, attempt, before); });
  WriteAttempt(job_id, attempt, before);
}

void Journal::WriteAttempt(int64_t job_id, int attempt, const json& before) {
  Statement s(*this,
              "UPDATE jobs SET state='running', attempt=?2, before=?3, updated_ms=?4 WHERE id=?1");
  s.Bind(1, job_id).Bind(2, attempt);
  if (before.is_null())
    s.BindNull(3);
  else
    s.Bind(3, Dump(before));
  s.Bind(4, NowMs()).Step();
}

void Journal::SetState(int64_t job_id, const char* state, const json& result, const json& error) {
  // The client is told the outcome after this, and acts on it.
  Durable([&] {
    Statement s(*this, "UPDATE jobs SET state=?2, result=?3, error=?4, updated_ms=?5 WHERE id=?1");
    s.Bind(1, job_id).Bind(2, std::string(state));
    if (result.is_null())
      s.BindNull(3);
    else
      s.Bind(3, Dump(result));
    if (error.is_null())
      s.BindNull(4);
    else
      s.Bind(4, Dump(error));
    s.Bind(5, NowMs()).Step();
  });
}

int64_t Journal::StepSent(int64_t job_id, int attempt, const std::string& method, const json& args,
                          bool durable) {
  int64_t seq = 0;
  auto write = [&] {
    Statement s(*this,
                "INSERT INTO steps(job_id, seq, attempt, method, args, state) "
                "VALUES(?1, (SELECT COALESCE(MAX(seq), 0) + 1 FROM steps WHERE job_id=?1), ?2, ?3, "
                "?4, 'sent') RETURNING seq");
    s.Bind(1, job_id).Bind(2, attempt).Bind(3, method).Bind(4, Dump(args));
    s.Step();
    seq = s.Int(0);
    while (s.Step()) {
    }
  };
  if (durable)
    Durable(write);
  else
    write();
  return seq;
}

void Journal::StepDone(int64_t job_id, int64_t seq, const char* state, int ret,
                       const std::string& message, const json& fields) {
  Statement s(
      *this, "UPDATE steps SET state=?3, ret=?4, message=?5, fields=?6 WHERE job_id=?1 AND seq=?2");
  s.Bind(1, job_id).Bind(2, seq).Bind(3, std::string(state)).Bind(4, ret).Bind(5, message);
  if (fields.is_null())
    s.BindNull(6);
  else
    s.Bind(6, Dump(fields));
  s.Step();
}

bool Journal::Resolve(int64_t job_id, bool printed, const std::string& note) {
  bool changed = false;
  Durable([&] {
    Statement s(*this,
                "UPDATE jobs SET state=?2, error=?3, result=?4, updated_ms=?5 "
                "WHERE id=?1 AND state='uncertain'");
    json result = {{"resolved_by", "operator"}, {"printed", printed}};
    if (!note.empty()) result["note"] = note;
    s.Bind(1, job_id).Bind(2, std::string(printed ? kDone : kFailed));
    if (printed)
      s.BindNull(3);
    else
      s.Bind(3, Dump(json{{"code", "not_printed"},
                          {"message", "the operator found that the job did not print"}}));
    s.Bind(4, Dump(result)).Bind(5, NowMs()).Step();
    changed = sqlite3_changes(db_) == 1;
  });
  return changed;
}

void Journal::ExpireKeys(int64_t max_age_ms) {
  Statement s(*this,
              "UPDATE jobs SET idem_key=NULL WHERE idem_key IS NOT NULL AND created_ms < ?1 "
              "AND state IN ('done','failed')");
  s.Bind(1, NowMs() - max_age_ms).Step();
}

}  // namespace dax::service
