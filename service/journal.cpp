/*
 * Keeps jobs, their steps and the last known state of registers in an SQLite file that several
 * processes share, so that a job's course can be read back after a crash. A job moves through
 * CreateJob(), StartAttempt(), pairs of StepSent() and StepDone(), and SetState(). To save
 * commits, an attempt, deferred step rows and one answer may wait in memory; Commit() writes them
 * ahead of its own change in one transaction, and Steps() shows them meanwhile. Durable() wraps a
 * write that must also survive a crash of the machine.
 */
#include "journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace dax::service {

// The names come from the enum's JSON mapping and are stored as they are in the state columns. The
// SQL below spells some of them out, such as 'queued' and 'uncertain', so a renamed state must
// change in both places and in stored rows.
std::string StateName(JobState state) {
  return nlohmann::json(state).get<std::string>();
}
std::string StateName(StepState state) {
  return nlohmann::json(state).get<std::string>();
}
JobState JobStateNamed(const std::string& name) {
  return nlohmann::json(name).get<JobState>();
}
StepState StepStateNamed(const std::string& name) {
  return nlohmann::json(name).get<StepState>();
}

using nlohmann::json;

// Wall-clock time, since these values are stored and compared by other processes and after
// restarts. WaitForTurn() measures a wait within one process and uses the steady clock instead.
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
  Statement(Journal& journal, const char* sql) : journal_(journal) {
    // A reference into the cache, so the prepared statement lands in its slot directly. The SQL
    // text is the key: two live Statements with the same text would share one sqlite3_stmt and
    // disturb each other's rows and bindings, so one must end before the next begins.
    sqlite3_stmt*& cached = journal.statements_[sql];
    if (cached == nullptr &&
        sqlite3_prepare_v2(journal.db_, sql, -1, &cached, nullptr) != SQLITE_OK)
      journal.Fail();
    stmt_ = cached;
  }
  ~Statement() {
    // The reset ends the statement's hold on the database, which a cached statement would
    // otherwise keep after its last row. Clearing the bindings keeps one use's values from
    // reaching the next, as a reset alone leaves them in place.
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
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // Dump() may be gone before Step() runs.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindNull(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // True while there is a row.
  bool Step() {
    // A statement that returns no rows does its whole work in the first call and gives false.
    // Every other result code throws, including a busy database once WaitForTurn() has given up.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    journal_.Fail();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    // SQL NULL reads as an empty string, so a job stored without a key comes back with an empty
    // one. The pointer belongs to SQLite and lasts only until the next step or reset, hence the
    // copy.
    const auto* p = sqlite3_column_text(stmt_, col);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  }
  json Json(int col) const {
    // SQL NULL becomes JSON null. Text that does not parse gives a discarded value instead of an
    // exception, because the last argument of parse turns exceptions off.
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return nullptr;
    return json::parse(Text(col), nullptr, false);
  }

 private:
  Journal& journal_;
  sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// The schema as the first journals had it; a new journal starts from it and
// takes every migration, so each migration runs wherever a journal is made.
constexpr const char* kFirstSchema = R"sql(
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

// kMigrations[i] takes a journal from version i + 1 to i + 2.
constexpr const char* kMigrations[] = {
    // Who each register is and the numbers it last showed.
    R"sql(
CREATE TABLE registers(
  name TEXT PRIMARY KEY,
  serial TEXT NOT NULL,
  numbers TEXT NOT NULL,
  blocked TEXT,
  updated_ms INTEGER NOT NULL);
)sql",
    // One file per register: a register's other names are found by its
    // serial number in the others' files.
    R"sql(
CREATE INDEX registers_serial ON registers(serial);
)sql",
};
// A new journal starts at version 1 and each migration adds one, so two migrations end at version
// 3. Adding a migration without raising kSchemaVersion does not compile.
static_assert(std::size(kMigrations) + 1 == Journal::kSchemaVersion);

// Every way the journal's database is opened goes through here.
sqlite3* OpenDatabase(const std::string& path, int flags, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK) return db;
  // SQLite usually hands out a handle even when opening fails, and the reason is read from it, so
  // the message is copied before the close. A null handle means that not even the handle could be
  // allocated.
  why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_close(db);
  return nullptr;
}

// "/var/j.db" gives "/var", "/j.db" gives "/" and a bare "j.db" gives ".", so the result can
// always be passed to stat.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ReadJob() reads these columns by position, from id at 0 to idem_key at 10. A column added or
// moved here must be moved there too.
constexpr const char* kJobColumns =
    "id, register, kind, state, attempt, plan, result, error, before, created_ms, idem_key";

template <class S>
JobRecord ReadJob(const S& s) {
  JobRecord j;
  j.id = s.Int(0);
  j.register_name = s.Text(1);
  j.kind = s.Text(2);
  j.state = JobStateNamed(s.Text(3));
  j.attempt = static_cast<int>(s.Int(4));
  j.plan = s.Json(5);
  j.result = s.Json(6);
  j.error = s.Json(7);
  j.before = s.Json(8);
  j.created_ms = s.Int(9);
  j.key = s.Text(10);
  return j;
}

constexpr auto kLongestTurnWait = std::chrono::seconds(10);

// Invalid UTF-8 is replaced instead of throwing, so odd bytes in a message or an argument cannot
// stop a job from being journaled.
std::string Dump(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// SQLite calls this when another connection holds the lock; count is how often it has already
// called for the same wait, so 0 starts the clock. Returning 1 tries again. Returning 0 gives up,
// and the call that was waiting fails as busy.
int Journal::WaitForTurn(void* self, int count) {
  // SQLite's own handler sleeps whole milliseconds, up to 100 at a time: with
  // several workers committing in turn, that sleep was most of a receipt's
  // time, while a commit holds the lock for a fraction of a millisecond.
  auto& since = static_cast<Journal*>(self)->busy_since_;
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) since = now;
  if (now - since > kLongestTurnWait) return 0;
  // The sleep doubles from call to call: count 0 sleeps 20 us, count 3 sleeps 160 us, and from
  // count 6 on it stays at 1280 us. The cap also keeps the shift within an int during a long wait.
  const int us = 20 << std::min(count, 6);  // 20 us to 1.28 ms
  std::this_thread::sleep_for(std::chrono::microseconds(us));
  return 1;
}

Journal::Journal(const std::string& path, Mode mode) : path_(path) {
  // Only Create may make a new file. In the other modes a missing journal is an error, so a wrong
  // path does not quietly start an empty one.
  const int flags = mode == Mode::Reader   ? SQLITE_OPEN_READONLY
                    : mode == Mode::Create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                           : SQLITE_OPEN_READWRITE;
  struct stat dir {};
  if (::stat(DirectoryOf(path).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    throw std::runtime_error("the journal's directory " + DirectoryOf(path) +
                             " does not exist; it is not made again here");
  std::string why;
  db_ = OpenDatabase(path, flags, why);
  if (db_ == nullptr) throw std::runtime_error("cannot open the journal " + path + ": " + why);
  // Several processes write the one file; each waits its turn.
  sqlite3_busy_handler(db_, &Journal::WaitForTurn, this);
  // Counts the transactions that commit on this connection. The hook must return 0, since any
  // other value makes SQLite turn the commit into a rollback.
  sqlite3_commit_hook(
      db_,
      [](void* self) {
        ++static_cast<Journal*>(self)->commits_;
        return 0;
      },
      this);
  // A constructor that throws never gets its destructor run, so the handler below has to release
  // the statements and the connection itself.
  try {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || ::stat(DirectoryOf(path).c_str(), &dir) != 0)
      throw std::runtime_error("the journal " + path + " went away while it was opened");
    // Device and inode identify the file and directory actually opened, whatever later stands at
    // the same path; CheckFile() compares against them. They are taken after the open, when a file
    // just created already exists.
    file_dev_ = file.st_dev;
    file_ino_ = file.st_ino;
    dir_dev_ = dir.st_dev;
    dir_ino_ = dir.st_ino;
    if (mode == Mode::Create) {
      // A damaged page would fail some old job's lookup later, when its
      // till asks; refuse now, while nothing depends on it.
      Statement check(*this, "PRAGMA quick_check");
      // quick_check returns a single row "ok" or one row per problem, so anything other than "ok"
      // is collected into the message.
      std::string problems;
      while (check.Step())
        if (check.Text(0) != "ok") problems += (problems.empty() ? "" : "; ") + check.Text(0);
      if (!problems.empty())
        throw std::runtime_error("the journal " + path + " is damaged: " + problems);
    }
    if (mode != Mode::Reader) {
      Exec("PRAGMA journal_mode=WAL");
      // A commit survives a crash of the process at once; the writes that
      // must survive a crash of the machine too are made Durable().
      Exec("PRAGMA synchronous=NORMAL");
      // With this on, a job cannot be deleted while it has steps, nor a step inserted before its
      // job. Prune(), DropRegister() and CopyRegisterFrom() order their statements accordingly.
      Exec("PRAGMA foreign_keys=ON");
      Migrate(mode);
    }
  } catch (const std::exception& e) {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    if (const auto* failed = dynamic_cast<const JournalError*>(&e)) {
      // Extended result codes keep the primary code in the low byte: 779, a corrupt index, gives
      // 779 & 0xFF = 11, which is SQLITE_CORRUPT. Without the mask such variants would not be
      // reported as damage.
      const int primary = failed->code() & 0xFF;
      const bool damaged = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
      throw std::runtime_error("the journal " + path +
                               (damaged ? " is damaged: " : " cannot be used: ") + e.what());
    }
    throw;
  }
}

void Journal::Migrate(Mode mode) {
  // The write lock is taken before the version is read. Of two processes opening the same new
  // journal, the second waits and then finds the schema finished, instead of both migrating it.
  Exec("BEGIN IMMEDIATE");
  try {
    int version = 0;
    {
      Statement table(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='meta'");
      if (table.Step()) {
        Statement get(*this, "SELECT value FROM meta WHERE key='schema_version'");
        const std::string text = get.Step() ? get.Text(0) : std::string();
        // Version 0 is kept for a file with no meta table, which is a new journal. Empty text, a
        // non-digit or more than six characters give -1 and are refused below; the length limit
        // also keeps std::stoi in range. "2" gives 2, "2a" gives -1.
        version = text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
                          text.size() > 6
                      ? -1
                      : std::stoi(text);
        if (version < 1)
          throw std::runtime_error("the journal " + path_ + " has no valid schema version");
      }
    }
    if (version > kSchemaVersion)
      throw std::runtime_error("the journal " + path_ + " has schema version " +
                               std::to_string(version) + ", this daxd knows " +
                               std::to_string(kSchemaVersion));
    // Existing takes neither an older journal nor an empty file, so only an opener in Create mode
    // ever changes the schema.
    if (version != kSchemaVersion && mode == Mode::Existing)
      throw std::runtime_error("the journal " + path_ + " is not the one the service opened");
    if (version == 0) {
      Exec(kFirstSchema);
      version = 1;
    }
    if (version != kSchemaVersion) {
      // From version 1 this runs kMigrations[0] and then kMigrations[1], ending at 3; from version
      // 2 it runs only the second. The new version is stored in the same transaction, so a failure
      // leaves both schema and version as they were.
      for (; version < kSchemaVersion; ++version) Exec(kMigrations[version - 1]);
      Statement put(*this, "INSERT OR REPLACE INTO meta(key, value) VALUES('schema_version', ?1)");
      put.Bind(1, std::to_string(kSchemaVersion)).Step();
    } else {
      Statement put(*this, "INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', ?1)");
      put.Bind(1, std::to_string(kSchemaVersion)).Step();
    }
    Exec("COMMIT");
  } catch (...) {
    // Called directly and not through Exec(), which could throw and replace the error being
    // handled. The other rollbacks here do the same.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Journal::Fail() {
  // SQLite keeps only the latest error of a connection, so this must run before any other call on
  // db_. It always throws, which is why Step() has nothing to return after it.
  throw JournalError(sqlite3_extended_errcode(db_), std::string("journal: ") + sqlite3_errmsg(db_));
}

// On POSIX systems an open file can still be written after it was deleted or replaced, but nobody
// opening the path would find those writes. Call this before relying on a write. The first loss
// found is remembered: later calls throw the same message without looking again, even if a file is
// back at the path.
void Journal::CheckFile() {
  if (lost_.empty()) {
    struct stat file {
    }, dir{};
    const std::string dir_path = DirectoryOf(path_);
    if (::stat(dir_path.c_str(), &dir) != 0)
      lost_ = "the journal's directory " + dir_path + " is gone";
    else if (dir.st_dev != dir_dev_ || dir.st_ino != dir_ino_)
      lost_ = "the journal's directory " + dir_path + " was replaced";
    else if (::stat(path_.c_str(), &file) != 0 || file.st_nlink == 0)
      lost_ = "the journal " + path_ + " is gone";
    else if (file.st_dev != file_dev_ || file.st_ino != file_ino_)
      lost_ = "the journal " + path_ + " was replaced by another file";
    if (lost_.empty()) return;
    lost_ += ": nothing written now would be found again; restart daxd on its journal";
  }
  throw JournalLost(lost_);
}

Journal::~Journal() {
  try {
    // An empty write still makes Commit() flush what waits in memory. A failure is swallowed
    // because an exception must not leave a destructor.
    if (Pending() && db_ != nullptr) Commit([] {});
  } catch (const std::exception&) {
    // Left "sent": resolved as any step whose answer was never seen.
  }
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Journal::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

CreateOutcome Journal::CreateJob(const std::string& register_name, const std::string& kind,
                                 const std::string& key, const std::string& request_hash,
                                 const json& plan, int64_t id) {
  // The lookups and the insert share one write transaction, so two processes sending the same key
  // cannot both find it unused. The order matters: a known key is answered first, so a repeated
  // request gets its job back even while the register is blocked.
  Exec("BEGIN IMMEDIATE");
  try {
    CreateOutcome out;
    bool found = false;
    if (const auto keyed = key.empty() ? std::nullopt : KeyedJob(key)) {
      found = true;
      out.id = keyed->first;
      // The same key with the same request hash is a repeat and gets the first job's id. With a
      // different hash it is a conflict, and nothing is inserted in either case.
      out.kind = keyed->second == request_hash ? CreateOutcome::Existing : CreateOutcome::Conflict;
    }
    if (!found) {
      Statement held(*this, "SELECT blocked FROM registers WHERE name=?1 AND blocked IS NOT NULL");
      held.Bind(1, register_name);
      if (held.Step()) {
        out.kind = CreateOutcome::Blocked;
        out.blocked = held.Json(0).value("reason", "the register is blocked");
        found = true;
      }
    }
    if (!found) {
      // An uncertain job blocks new ones for its register until Resolve() ends it. The oldest such
      // job's id is returned, unlike for a blocked register, where only the reason is.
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
                       "INSERT INTO jobs(id, register, kind, idem_key, request_hash, plan, state, "
                       "created_ms, updated_ms) VALUES(?7, ?1, ?2, ?3, ?4, ?5, 'queued', ?6, ?6)");
      insert.Bind(1, register_name).Bind(2, kind);
      // A positive id is used as the job's number. Otherwise NULL lets AUTOINCREMENT choose one
      // above every number used before, including those of deleted jobs.
      if (id > 0)
        insert.Bind(7, id);
      else
        insert.BindNull(7);
      // No key is stored as NULL, because the UNIQUE column accepts many NULLs but only one empty
      // string.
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

std::optional<std::pair<int64_t, std::string>> Journal::KeyedJob(const std::string& key) {
  Statement find(*this, "SELECT id, request_hash FROM jobs WHERE idem_key=?1");
  find.Bind(1, key);
  if (!find.Step()) return std::nullopt;
  return std::make_pair(find.Int(0), find.Text(1));
}

std::optional<JobRecord> Journal::Job(int64_t id) {
  static const std::string sql = std::string("SELECT ") + kJobColumns + " FROM jobs WHERE id=?1";
  Statement s(*this, sql.c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadJob(s);
}

std::vector<StepRecord> Journal::Steps(int64_t job_id) {
  // What this process learnt is read back as it was learnt, written or not.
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
    r.state = StepStateNamed(s.Text(4));
    r.ret = static_cast<int>(s.Int(5));
    r.message = s.Text(6);
    r.fields = s.Json(7);
    // The answer still waiting in memory is newer than the row, which still says 'sent', so it
    // takes the row's place.
    if (answer_ && answer_->job_id == job_id && answer_->seq == r.seq) {
      r.state = StepStateNamed(answer_->state);
      r.ret = answer_->ret;
      r.message = answer_->message;
      r.fields = answer_->fields;
    }
    steps.push_back(std::move(r));
  }
  // Deferred rows follow the stored ones without a sort: StepSent() numbers them after the largest
  // stored seq, and each Commit() writes them before a new row is added.
  for (const PendingStep& p : pending_steps_)
    if (p.job_id == job_id) steps.push_back(p.step);
  return steps;
}

// Takes the register's oldest job that has not ended. An uncertain job counts, so it is returned
// again and again and the jobs behind it wait until it is resolved.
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

// With before at 0 this is the first page, with uncertain jobs on top; otherwise it lists ids
// below before, newest first. An empty filter field matches everything.
std::vector<JobRecord> Journal::RecentJobs(int limit, int64_t before, const JobFilter& filter) {
  // An uncertain job stops its register's queue: it stays on top, however
  // many jobs came after it.
  static const std::string sql =
      std::string("SELECT ") + kJobColumns +
      " FROM jobs WHERE (?2 = 0 OR id < ?2) AND (?3 = '' OR register = ?3) "
      "AND (?4 = '' OR idem_key = ?4) AND (?5 = '' OR state = ?5 OR state = ?6) "
      "ORDER BY ?2 = 0 AND state='uncertain' DESC, id DESC LIMIT ?1";
  Statement s(*this, sql.c_str());
  const auto state = [&](size_t i) {
    return i < filter.states.size() ? StateName(filter.states[i]) : std::string();
  };
  s.Bind(1, static_cast<int64_t>(limit)).Bind(2, before).Bind(3, filter.register_name);
  // With one state given, it is bound twice, so the second comparison adds nothing; with none,
  // both are empty and the filter is off. States after the second are not looked at.
  s.Bind(4, filter.key).Bind(5, state(0)).Bind(6, filter.states.size() > 1 ? state(1) : state(0));
  std::vector<JobRecord> jobs;
  while (s.Step()) jobs.push_back(ReadJob(s));
  return jobs;
}

template <class F>
void Journal::Durable(F write) {
  // The commit goes in at once, and the write-ahead log is synced after it,
  // outside SQLite's write lock: the other workers commit meanwhile instead
  // of waiting for this sync. The log only grows until a checkpoint, which
  // syncs it first, so this sync carries this commit and every one before.
  write();
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
      log == nullptr || log->pMethods == nullptr)
    throw JournalError(SQLITE_IOERR, "the journal's write-ahead log is not open");
  ++syncs_;
  const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  if (rc != SQLITE_OK)
    throw JournalError(rc, std::string("cannot sync the journal: ") + sqlite3_errstr(rc));
}

template <class F>
void Journal::Commit(F write) {
  // SQLite does not nest transactions, so write must not call Commit() or anything else that
  // begins one.
  Exec("BEGIN IMMEDIATE");
  try {
    WritePending();
    write();
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // Cleared only after COMMIT succeeded. After a failure everything stays in memory and the next
  // Commit() writes it again.
  answer_.reset();
  pending_steps_.clear();
  pending_attempt_.reset();
}

void Journal::WritePending() {
  // In the order they happened: the attempt, the rows, the answer.
  if (pending_attempt_) WriteAttempt(pending_attempt_->job_id, pending_attempt_->attempt, nullptr);
  for (const PendingStep& p : pending_steps_) {
    const StepRecord& r = p.step;
    Statement s(*this,
                "INSERT INTO steps(job_id, seq, attempt, method, args, state, ret, message, "
                "fields) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.Bind(1, p.job_id).Bind(2, r.seq).Bind(3, int64_t{r.attempt}).Bind(4, r.method);
    s.Bind(5, Dump(r.args)).Bind(6, StateName(r.state)).Bind(7, int64_t{r.ret});
    s.Bind(8, r.message);
    if (r.fields.is_null())
      s.BindNull(9);
    else
      s.Bind(9, Dump(r.fields));
    s.Step();
  }
  // This answer belongs to a row committed earlier; a step still deferred had its answer put into
  // its own row by StepDone().
  if (!answer_) return;
  Statement s(
      *this, "UPDATE steps SET state=?3, ret=?4, message=?5, fields=?6 WHERE job_id=?1 AND seq=?2");
  s.Bind(1, answer_->job_id).Bind(2, answer_->seq).Bind(3, answer_->state);
  s.Bind(4, answer_->ret).Bind(5, answer_->message);
  if (answer_->fields.is_null())
    s.BindNull(6);
  else
    s.Bind(6, Dump(answer_->fields));
  s.Step();
}

void Journal::StartAttempt(int64_t job_id, int attempt, const json& before) {
  // Without counters the attempt only waits in memory, with no commit or sync. There is one slot:
  // another job's attempt is written out first, while a newer attempt of the same job simply
  // replaces the older.
  if (before.is_null()) {
    if (pending_attempt_ && pending_attempt_->job_id != job_id) Commit([] {});
    pending_attempt_ = PendingAttempt{job_id, attempt};
    return;
  }
  // The register's last known numbers move with the counters of each
  // attempt, in the same commit.
  Durable([&] {
    Commit([&] {
      WriteAttempt(job_id, attempt, before);
      Statement s(*this, "SELECT register FROM jobs WHERE id=?1");
      s.Bind(1, job_id);
      if (s.Step()) SaveNumbers(s.Text(0), before);
    });
  });
}

// Without counters the column is set to NULL, so those of an earlier attempt cannot be taken for
// this one's.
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

void Journal::SetState(int64_t job_id, JobState state, const json& result, const json& error) {
  // The client is told the outcome after this, and acts on it.
  Durable([&] {
    // Commit() writes the waiting steps and answer in the same transaction, so the outcome is
    // never stored without the steps that led to it.
    Commit([&] {
      Statement s(*this,
                  "UPDATE jobs SET state=?2, result=?3, error=?4, updated_ms=?5 WHERE id=?1");
      s.Bind(1, job_id).Bind(2, StateName(state));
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
  });
}

int64_t Journal::StepSent(int64_t job_id, int attempt, const std::string& method, const json& args,
                          SentRow row) {
  if (row == SentRow::Deferred) {
    // Numbering continues from the job's deferred rows or, with none, from the stored ones: with 4
    // stored, the first deferred step gets 5 and the next 6. Stored numbers start at 1, so 0 can
    // stand for none deferred.
    int64_t seq = 0;
    for (const PendingStep& p : pending_steps_)
      if (p.job_id == job_id) seq = std::max(seq, p.step.seq);
    if (seq == 0) {
      Statement last(*this, "SELECT COALESCE(MAX(seq), 0) FROM steps WHERE job_id=?1");
      last.Bind(1, job_id);
      if (last.Step()) seq = last.Int(0);
    }
    StepRecord r;
    r.seq = seq + 1;
    r.attempt = attempt;
    r.method = method;
    r.args = args;
    pending_steps_.push_back({std::move(r), job_id});
    return seq + 1;
  }
  // The number is chosen inside the transaction, after Commit() has inserted the deferred rows, so
  // MAX(seq) counts them too. RETURNING hands it back as a row, which must be read before stepping
  // on to the statement's end.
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
  // With Durable the row is on disk when this returns, so even a machine crash leaves a trace of
  // the step. With a plain commit it survives only a crash of the process.
  if (row == SentRow::Durable)
    Durable([&] { Commit(write); });
  else
    Commit(write);
  return seq;
}

void Journal::StepDone(int64_t job_id, int64_t seq, StepState state, int ret,
                       const std::string& message, const json& fields) {
  for (PendingStep& p : pending_steps_)
    if (p.job_id == job_id && p.step.seq == seq) {
      // The row was never written, so the answer goes straight into it and one insert later
      // carries both.
      p.step.state = state;
      p.step.ret = ret;
      p.step.message = message;
      p.step.fields = fields;
      // A read the register did not answer is shown at once: a register
      // gone silent is seen in the job's steps while the job waits.
      if (state == StepState::Lost) Commit([] {});
      return;
    }
  // Only one answer can wait, so an earlier one is committed first. The new one goes in with the
  // next commit; if the process dies before that, the row still says 'sent'.
  if (answer_) Commit([] {});
  answer_ = Answer{job_id, seq, StateName(state), ret, message, fields};
}

bool Journal::Resolve(int64_t job_id, bool printed, const std::string& note) {
  bool changed = false;
  Durable([&] {
    // The condition on the state makes this work once: a job already resolved, or never uncertain,
    // is left alone and the result is false. The single statement is its own transaction, so steps
    // waiting in memory are not written with it.
    Statement s(*this,
                "UPDATE jobs SET state=?2, error=?3, result=?4, updated_ms=?5 "
                "WHERE id=?1 AND state='uncertain'");
    json result = {{"resolved_by", "operator"}, {"printed", printed}};
    if (!note.empty()) result["note"] = note;
    s.Bind(1, job_id).Bind(2, StateName(printed ? kDone : kFailed));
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

// Once its key is gone, a repeated request creates a new job instead of finding the old one. Jobs
// not yet ended keep their keys however old they are. Age counts from creation, and an empty name
// means all registers.
void Journal::ExpireKeys(int64_t max_age_ms, const std::string& register_name) {
  Statement s(*this,
              "UPDATE jobs SET idem_key=NULL WHERE idem_key IS NOT NULL AND created_ms < ?1 "
              "AND state IN ('done','failed') AND (?2 = '' OR register=?2)");
  s.Bind(1, NowMs() - max_age_ms).Bind(2, register_name).Step();
}

int Journal::Prune(const std::string& register_name, int64_t max_age_ms, int batch) {
  // The same jobs twice in one transaction: the oldest of the register's
  // finished ones, by number.
  static const char* const kOld =
      "SELECT id FROM jobs WHERE register=?1 AND state IN ('done','failed') AND updated_ms < ?2 "
      "ORDER BY id LIMIT ?3";
  static const std::string steps = std::string("DELETE FROM steps WHERE job_id IN (") + kOld + ")";
  static const std::string jobs = std::string("DELETE FROM jobs WHERE id IN (") + kOld + ")";
  // Computed once so both deletes use the same limit. With a fresh time for each, a job could pass
  // the limit between them and be chosen only by the second.
  const int64_t before = NowMs() - max_age_ms;
  Exec("BEGIN IMMEDIATE");
  try {
    // Steps go first, since they refer to their jobs and the job rows are still needed to choose
    // them.
    for (const std::string* sql : {&steps, &jobs}) {
      Statement s(*this, sql->c_str());
      s.Bind(1, register_name).Bind(2, before).Bind(3, int64_t{batch}).Step();
    }
    // This is the count of the last statement, so it gives the jobs removed and not their steps. A
    // result equal to batch means there may be more to prune.
    const int removed = sqlite3_changes(db_);
    Exec("COMMIT");
    return removed;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<RegisterRecord> Journal::Register(const std::string& name) {
  Statement s(*this, "SELECT serial, numbers, blocked, updated_ms FROM registers WHERE name=?1");
  s.Bind(1, name);
  if (!s.Step()) return std::nullopt;
  return RegisterRecord{s.Text(0), s.Json(1), s.Json(2), s.Int(3)};
}

// One serial number can stand under several names. The row updated last is taken, and blocked rows
// are passed over.
std::optional<RegisterRecord> Journal::RegisterBySerial(const std::string& serial) {
  Statement s(*this,
              "SELECT serial, numbers, blocked, updated_ms FROM registers WHERE serial=?1 AND "
              "blocked IS NULL ORDER BY updated_ms DESC LIMIT 1");
  s.Bind(1, serial);
  if (!s.Step()) return std::nullopt;
  return RegisterRecord{s.Text(0), s.Json(1), s.Json(2), s.Int(3)};
}

// Updates every unblocked name with the same serial number, so a register known under two names
// does not keep stale numbers under one. A name with no row makes the inner SELECT NULL, which
// matches nothing.
void Journal::SaveNumbers(const std::string& name, const json& numbers) {
  Statement s(*this,
              "UPDATE registers SET numbers=?2, updated_ms=?3 WHERE blocked IS NULL AND "
              "serial=(SELECT serial FROM registers WHERE name=?1)");
  s.Bind(1, name).Bind(2, Dump(numbers)).Bind(3, NowMs()).Step();
}

json Journal::LatestBefore(const std::string& name) {
  Statement s(*this,
              "SELECT before FROM jobs WHERE register=?1 AND before IS NOT NULL "
              "ORDER BY id DESC LIMIT 1");
  s.Bind(1, name);
  return s.Step() ? s.Json(0) : json(nullptr);
}

// Replaces the whole row, so a record whose blocked is null also lifts an existing block.
void Journal::SaveRegister(const std::string& name, const RegisterRecord& record) {
  Statement s(*this,
              "INSERT INTO registers(name, serial, numbers, blocked, updated_ms) "
              "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(name) DO UPDATE SET serial=excluded.serial, "
              "numbers=excluded.numbers, blocked=excluded.blocked, updated_ms=excluded.updated_ms");
  s.Bind(1, name).Bind(2, record.serial).Bind(3, Dump(record.numbers));
  if (record.blocked.is_null())
    s.BindNull(4);
  else
    s.Bind(4, Dump(record.blocked));
  s.Bind(5, NowMs()).Step();
}

// The given serial must equal the one noted in the block; otherwise nothing changes and the result
// is false. SQL evaluates the assignments against the old row, so clearing blocked does not empty
// the two values extracted from it.
bool Journal::ConfirmRegister(const std::string& name, const std::string& serial) {
  // What the register showed when it was blocked becomes what the journal
  // knows of it.
  Statement s(*this,
              "UPDATE registers SET serial=json_extract(blocked, '$.serial'), "
              "numbers=json_extract(blocked, '$.numbers'), blocked=NULL, updated_ms=?3 "
              "WHERE name=?1 AND blocked IS NOT NULL AND json_extract(blocked, '$.serial')=?2");
  s.Bind(1, name).Bind(2, serial).Bind(3, NowMs()).Step();
  return sqlite3_changes(db_) == 1;
}

void Journal::Touch(const std::string& name) {
  Statement s(*this,
              "INSERT INTO meta(key, value) VALUES('touched ' || ?1, ?2) "
              "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  s.Bind(1, name).Bind(2, std::to_string(NowMs())).Step();
}

std::vector<std::string> Journal::RegisterNames() {
  // UNION drops duplicates. Both tables are needed, as a register may have jobs without a
  // registers row, or the reverse.
  Statement s(*this, "SELECT register FROM jobs UNION SELECT name FROM registers");
  std::vector<std::string> names;
  while (s.Step()) names.push_back(s.Text(0));
  return names;
}

// sqlite_sequence remembers the highest number given even after its job was pruned: with all jobs
// up to 50 deleted, this still gives 50. Each part falls back to 0, because MAX with two arguments
// is NULL if either one is.
int64_t Journal::LargestJobId() {
  Statement s(*this,
              "SELECT MAX(COALESCE((SELECT MAX(id) FROM jobs), 0), "
              "COALESCE((SELECT seq FROM sqlite_sequence WHERE name='jobs'), 0))");
  return s.Step() ? s.Int(0) : 0;
}

std::string Journal::Meta(const std::string& key) {
  Statement s(*this, "SELECT value FROM meta WHERE key=?1");
  s.Bind(1, key);
  // A missing key and a stored empty value both give an empty string.
  return s.Step() ? s.Text(0) : std::string();
}

void Journal::SetMeta(const std::string& key, const std::string& value) {
  Durable([&] {
    Commit([&] {
      Statement s(*this,
                  "INSERT INTO meta(key, value) VALUES(?1, ?2) "
                  "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
      s.Bind(1, key).Bind(2, value).Step();
    });
  });
}

void Journal::CopyRegisterFrom(const std::string& path, const std::string& name) {
  {
    // Attached before the transaction starts, and the block ends the statement before the copying.
    // The copies use SELECT *, so both files need the same columns in the same order.
    Statement attach(*this, "ATTACH DATABASE ?1 AS source");
    attach.Bind(1, path).Step();
  }
  try {
    Durable([&] {
      Commit([&] {
        static const char* const kCopies[] = {
            "INSERT OR IGNORE INTO main.jobs SELECT * FROM source.jobs WHERE register=?1",
            "INSERT OR IGNORE INTO main.steps SELECT s.* FROM source.steps s "
            "JOIN source.jobs j ON j.id = s.job_id WHERE j.register=?1",
            "INSERT OR IGNORE INTO main.registers SELECT * FROM source.registers WHERE name=?1",
        };
        // Jobs are copied before the steps that refer to them. Rows already here are kept, so a
        // copy that was interrupted can be run again.
        for (const char* sql : kCopies) {
          Statement copy(*this, sql);
          copy.Bind(1, name).Step();
        }
      });
    });
  } catch (...) {
    sqlite3_exec(db_, "DETACH DATABASE source", nullptr, nullptr, nullptr);
    throw;
  }
  // Statements that named the attached file go with it.
  for (auto it = statements_.begin(); it != statements_.end();) {
    if (std::string_view(it->first).find("source.") != std::string_view::npos) {
      // The map holds bare pointers, so erasing an entry would not free its statement.
      sqlite3_finalize(it->second);
      it = statements_.erase(it);
    } else {
      ++it;
    }
  }
  Exec("DETACH DATABASE source");
}

void Journal::DropRegister(const std::string& name) {
  Durable([&] {
    Commit([&] {
      static const char* const kDrops[] = {
          "DELETE FROM steps WHERE job_id IN (SELECT id FROM jobs WHERE register=?1)",
          "DELETE FROM jobs WHERE register=?1",
          "DELETE FROM registers WHERE name=?1",
      };
      // Steps are deleted before the jobs, because they are found through the job rows and refer
      // to them. All three deletes share one transaction, so a failure leaves the register whole.
      for (const char* sql : kDrops) {
        Statement drop(*this, sql);
        drop.Bind(1, name).Step();
      }
    });
  });
}

}  // namespace dax::service
