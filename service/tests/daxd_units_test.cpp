// The configuration as daxd reads it (a file and its drop-ins, errors that
// name the file and the key), the journal's schema and the identity rule,
// without processes.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "config.h"
#include "daxd_fixture.h"
#include "journal.h"
#include "journal_set.h"
#include "register_identity.h"

namespace dax::service::test {
namespace {

// Runs the configuration loader, the job journal and the register identity check inside the test
// process and compares their results with fixed expectations. Each test builds its files in a
// fresh temporary directory. The journal tests get old or foreign states by writing with the real
// Journal, closing it, and then editing the SQLite file directly, so the order of those steps
// matters. Where it matters what has reached the file, two Journal objects are open on one path:
// one does the writing and the other shows what a second process would see. The identity test is a
// plain table of cases and touches no file.
constexpr char kMain[] =
    R"({"listen": "127.0.0.1:8001", "registers": [{"name": "emu", "link": "tcp:127.0.0.1:5001"}]})";

// Lays out a main file and its drop-in directory, which is the main path plus ".d". The directory
// is made even without drop-ins, so a test can add one later. `dir` must stay declared before
// `main`, whose initializer uses it.
struct Files {
  TempDir dir;
  std::string main = dir.File("daxd.conf");
  explicit Files(const std::string& text,
                 const std::vector<std::pair<std::string, std::string>>& dropins = {}) {
    WriteFile(main, text);
    std::filesystem::create_directory(main + ".d");
    for (const auto& [name, body] : dropins) WriteFile(main + ".d/" + name, body);
  }
};

TEST(DaxdConfig, DropInsMergeInLexicalOrder) {
  // The drop-ins are listed out of order so that the sorting is tested. 10-first sets port 8002
  // and 20-more then replaces it with 8003, while drain_ms from 10-first stays, as nothing later
  // sets it. The .txt file would spoil "listen" if it were read.
  Files files(kMain, {{"20-more.conf", R"({"listen": "127.0.0.1:8003", "registers": [
                          {"name": "two", "link": "tcp:127.0.0.1:5002"},
                          {"name": "emu", "link": "tcp:127.0.0.1:5009"}]})"},
                      {"10-first.conf", R"({"listen": "127.0.0.1:8002", "drain_ms": 5000})"},
                      {"30-ignored.txt", R"({"listen": "nonsense"})"}});
  std::string error;
  const auto config = LoadConfig(files.main, error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->listen_port, 8003);
  EXPECT_EQ(config->drain_ms, 5000);
  ASSERT_EQ(config->registers.size(), 2u);
  // Registers merge by name: "emu" keeps its first place and takes port 5009 from the drop-in, and
  // "two" is added after it.
  EXPECT_EQ(config->registers[0].name, "emu");
  EXPECT_EQ(config->registers[0].port, 5009);
  EXPECT_EQ(config->registers[1].name, "two");
  // The defaults of what nothing set.
  EXPECT_EQ(config->idle_probe_ms, 60000);
  EXPECT_FALSE(config->log_json);
}

TEST(DaxdConfig, AnErrorNamesTheFileAndTheKey) {
  struct Case {
    std::string main;
    std::string dropin;  // 50-local.conf, when not empty
    bool in_dropin;      // which file the error names
    std::string said;
  };
  // A number where a string is expected. The main file is otherwise complete, so "listen" is the
  // only key to complain about.
  const std::string bad_listen =
      R"({"listen": 5, "registers": [{"name": "emu", "link": "tcp:127.0.0.1:5001"}]})";
  const std::vector<Case> cases = {
      {bad_listen, "", false, "\"listen\""},
      {kMain, R"({"drain_ms": -1})", true, "\"drain_ms\""},
      {kMain, R"({"log": "xml"})", true, "\"log\""},
      {kMain, R"({"colour": "red"})", true, "\"colour\""},
      {kMain, R"({"registers": [{"name": "emu", "link": "tcp:nowhere:1"}]})", true, "emu"},
      {kMain, R"({"registers": [{"name": "x", "link": "tcp:127.0.0.1:1", "oem": "yes"}]})", true,
       "\"oem\""},
      {kMain, "not json", true, "not a JSON object"},
      // A drop-in that fixes the main file's mistake is the last word.
      {bad_listen, R"({"listen": "127.0.0.1:1", "heartbeat_ms": 1})", true, "\"heartbeat_ms\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main + " + " + c.dropin);
    Files files(c.main);
    const std::string dropin = files.main + ".d/50-local.conf";
    if (!c.dropin.empty()) WriteFile(dropin, c.dropin);
    std::string error;
    EXPECT_FALSE(LoadConfig(files.main, error));
    // Searching backwards from position 0 can match only at the very start, so this asks that the
    // message begins with the path and a colon.
    EXPECT_EQ(error.rfind((c.in_dropin ? dropin : files.main) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

TEST(DaxdConfig, AMissingPasswordFileSaysWhatToCreate) {
  TempDir dir;
  RegisterConfig reg;
  reg.name = "emu";
  reg.password_file = dir.File("emu.password");
  std::string error;
  EXPECT_FALSE(ReadPassword(reg, error));
  EXPECT_NE(error.find(reg.password_file + ": create it"), std::string::npos) << error;
  // One that others may read is refused; the owner's alone is read.
  WriteFile(reg.password_file, "1234\n");
  // The content stays as it was, so only the added permission can cause the refusal that follows.
  std::filesystem::permissions(reg.password_file, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(ReadPassword(reg, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  WriteSecret(reg.password_file, "1234\n");
  // The trailing newline of the file is not part of the password.
  EXPECT_EQ(ReadPassword(reg, error), "1234") << error;
}

// Edits a journal file behind the Journal class, to put it in a state the class would not write
// itself. A failed statement is only an EXPECT, so the connection is still closed.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(DaxdJournalSchema, AJournalOfTheFirstSchemaIsMigratedWithItsJobs) {
  TempDir dir;
  const std::string path = dir.File("journal.sqlite");
  int64_t job = 0;
  {
    // The inner scope closes this journal before the file is edited below.
    Journal journal(path);
    job = journal.CreateJob("emu", "receipt", "k1", "hash", json{{"items", 1}}).id;
    journal.StartAttempt(job, 1, {{"shift", 3}, {"document", 40}, {"receipt", 20}, {"state", 2}});
    journal.SetState(job, kDone, {{"total", 100}}, nullptr);
  }
  // Back to the first schema: no registers, version 1.
  Sql(path, "DROP TABLE registers; UPDATE meta SET value='1' WHERE key='schema_version'");
  // This has to come before the plain open below, which migrates the file and leaves no old schema
  // to refuse.
  EXPECT_THROW(Journal(path, Journal::Mode::Existing), std::runtime_error)
      << "a worker never migrates";

  Journal journal(path);
  const auto kept = journal.Job(job);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->state, kDone);
  EXPECT_EQ(kept->result["total"], 100);
  // The body differs from the first request, but key and hash are the same, so the migrated job is
  // found again.
  EXPECT_EQ(journal.CreateJob("emu", "receipt", "k1", "hash", json::object()).kind,
            CreateOutcome::Existing);
  // Migration brings the registers table back without rows, so the identity is unknown, yet the
  // counters stored with the attempt can still be read.
  EXPECT_FALSE(journal.Register("emu").has_value());
  EXPECT_EQ(journal.LatestBefore("emu")["receipt"], 20);
  journal.SaveRegister("emu", {"00000012345", {{"receipt", 20}}, nullptr});
  EXPECT_EQ(journal.Register("emu")->serial, "00000012345");
}

TEST(DaxdJournalSchema, AJournalInOneFileIsSplitByRegisterAndKeepsItsNumbersAndKeys) {
  TempDir dir;
  const std::string path = dir.File("journal.sqlite");
  int64_t emu = 0, other = 0;
  {
    Journal one(path);
    emu = one.CreateJob("emu", "receipt", "k1", "h1", json::object()).id;
    one.StepSent(emu, 1, "CloseReceipt", json::array(), SentRow::Durable);
    one.SetState(emu, kDone, {{"total", 100}}, nullptr);
    other = one.CreateJob("other", "receipt", "k2", "h2", json::object()).id;
    one.SaveRegister("emu", {"00000012345", {{"receipt", 1}}, nullptr});
  }
  // Back to the schema the single file had.
  Sql(path, "DROP INDEX registers_serial; UPDATE meta SET value='2' WHERE key='schema_version'");
  // A split cut short: the rows of emu already copied, still in the old file.
  { Journal(JournalSet::RegisterFile(path, "emu")).CopyRegisterFrom(path, "emu"); }

  int64_t last = 0;
  // The first start finishes the interrupted split; the second opens files that are already split
  // and must change nothing.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    JournalSet set(path, {"emu"});  // "other" is no longer configured
    const auto job = set.Job(emu);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->result["total"], 100);
    // One step, not two: rows copied before the interruption are not copied again.
    ASSERT_EQ(set.Steps(*job).size(), 1u);
    EXPECT_EQ(set.Read("emu", [](Journal& j) { return j.Register("emu"); })->serial, "00000012345");
    ASSERT_TRUE(set.Job(other).has_value());
    // The two old jobs, plus the fresh one the previous round added: 2 at start 0, 3 at start 1.
    // The repeated keys below add no job.
    EXPECT_EQ(set.RecentJobs(10, 0, {}).size(), 2u + static_cast<size_t>(start));
    // A key is one request whichever register it was sent to.
    EXPECT_EQ(set.CreateJob("emu", "receipt", "k2", "h2", json::object()).kind,
              CreateOutcome::Existing);
    EXPECT_EQ(set.CreateJob("emu", "receipt", "k2", "h3", json::object()).kind,
              CreateOutcome::Conflict);
    // The key was first used for "emu", so sending it to "other" gives back the job of "emu".
    EXPECT_EQ(set.CreateJob("other", "receipt", "k1", "h1", json::object()).id, emu);
    const int64_t fresh = set.CreateJob("emu", "receipt", "", "h", json::object()).id;
    // Numbers stay unique across the split files: a new job of "emu" must also pass the number of
    // "other" and the one from the previous round.
    EXPECT_GT(fresh, std::max({emu, other, last}));
    EXPECT_EQ(set.Job(fresh)->register_name, "emu");
    last = fresh;
  }
  Journal catalogue(path);
  EXPECT_TRUE(catalogue.RegisterNames().empty()) << "the old file keeps no jobs";
}

TEST(DaxdJournalRows, ReadsAndAnAttemptWithoutCountersWaitForTheNextWriteInOrder) {
  TempDir dir;
  const std::string path = dir.File("journal.sqlite");
  Journal worker(path);
  Journal service(path, Journal::Mode::Existing);  // what another process reads
  const int64_t job = worker.CreateJob("emu", "receipt", "", "h", json::object()).id;
  worker.StartAttempt(job, 1, nullptr);
  const int64_t read = worker.StepSent(job, 1, "GetNumbers", json::array(), SentRow::Deferred);
  worker.StepDone(job, read, StepState::Answered, 0, "ok", {{"1", "7"}});
  // This process reads what it learnt; nothing was written yet.
  ASSERT_EQ(worker.Steps(job).size(), 1u);
  EXPECT_EQ(worker.Steps(job)[0].state, StepState::Answered);
  EXPECT_TRUE(service.Steps(job).empty());
  EXPECT_EQ(service.Job(job)->state, kQueued);

  // A worker killed now leaves the job as it was.
  const pid_t child = ::fork();
  if (child == 0) {
    // An SQLite connection must not be carried across a fork, so the child opens its own.
    Journal other(path, Journal::Mode::Existing);
    other.StartAttempt(job, 1, nullptr);
    other.StepSent(job, 1, "GetNumbers", json::array(), SentRow::Deferred);
    ::_exit(0);  // as a kill: no destructor writes anything
  }
  int status = 0;
  // Waiting here makes sure the child is gone before the file is looked at.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(service.Steps(job).empty());

  // The next write carries them first, numbered in the order they went.
  const int64_t close = worker.StepSent(job, 1, "CloseReceipt", json::array(), SentRow::Durable);
  // A deferred row gets its number when it is sent, not when it is written. The rows the killed
  // child held back used up no number in the file.
  EXPECT_EQ(close, read + 1);
  const auto steps = service.Steps(job);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].method, "GetNumbers");
  EXPECT_EQ(steps[0].state, StepState::Answered);
  EXPECT_EQ(steps[0].fields["1"], "7");
  EXPECT_EQ(steps[1].state, StepState::Sent);
  // The held-back start of the attempt went out with the same write, which moves the job from
  // queued to running.
  EXPECT_EQ(service.Job(job)->state, kRunning);
  EXPECT_EQ(service.Job(job)->attempt, 1);
  // An answer of a written row is written with the next write too, and
  // read back by its own process at once.
  worker.StepDone(job, close, StepState::Answered, 0, "ok", nullptr);
  EXPECT_EQ(worker.Steps(job)[1].state, StepState::Answered);
  EXPECT_EQ(service.Steps(job)[1].state, StepState::Sent);
  worker.SetState(job, kDone, nullptr, nullptr);
  EXPECT_EQ(service.Steps(job)[1].state, StepState::Answered);
}

TEST(DaxdJournalSchema, AJournalOfAnUnknownVersionIsRefused) {
  TempDir dir;
  const std::string path = dir.File("journal.sqlite");
  { Journal journal(path); }
  for (const char* version : {"99", "x", ""}) {
    SCOPED_TRACE(version);
    Sql(path, std::string("UPDATE meta SET value='") + version + "' WHERE key='schema_version'");
    // Braces are needed: `Journal(path);` as a statement would declare a variable named path
    // instead of opening the file.
    EXPECT_THROW(Journal{path}, std::runtime_error);
  }
}

TEST(DaxdJournalSchema, OldFinishedJobsArePrunedWithTheirStepsInBatches) {
  TempDir dir;
  const std::string path = dir.File("journal.sqlite");
  Journal journal(path);
  struct Job {
    const char* reg;
    JobState state;
    bool old;
    bool stays;
  };
  // Only old jobs of "emu" that are done or failed may go. Uncertain and running ones stay at
  // whatever age, as do the recent one and that of the other register. The update below picks its
  // ids by position, so reordering these rows means changing that list too.
  const std::vector<Job> jobs = {
      {"emu", kDone, true, false},     {"emu", kFailed, true, false}, {"emu", kDone, true, false},
      {"emu", kUncertain, true, true}, {"emu", kRunning, true, true}, {"emu", kDone, false, true},
      {"other", kDone, true, true},
  };
  std::vector<int64_t> ids;
  for (const Job& j : jobs) {
    const int64_t id = journal.CreateJob(j.reg, "receipt", "", "h", json::object()).id;
    journal.StepSent(id, 1, "GetNumbers", json::array());
    journal.SetState(id, j.state, nullptr, nullptr);
    ids.push_back(id);
  }
  // Forty days ago for the old ones.
  Sql(path, "UPDATE jobs SET updated_ms = updated_ms - 40 * 86400000 WHERE id IN (" +
                std::to_string(ids[0]) + "," + std::to_string(ids[1]) + "," +
                std::to_string(ids[2]) + "," + std::to_string(ids[3]) + "," +
                std::to_string(ids[4]) + "," + std::to_string(ids[6]) + ")");
  // 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL.
  const int64_t thirty_days = 30LL * 86400000;
  // Three jobs qualify and a call removes at most two, so the calls return 2, 1 and then 0.
  EXPECT_EQ(journal.Prune("emu", thirty_days, 2), 2);
  EXPECT_EQ(journal.Prune("emu", thirty_days, 2), 1);
  EXPECT_EQ(journal.Prune("emu", thirty_days, 2), 0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal.Job(ids[i]).has_value(), jobs[i].stays);
    EXPECT_EQ(journal.Steps(ids[i]).empty(), !jobs[i].stays);
  }
}

TEST(DaxdIdentity, ARegisterIsExplainedByItsJournalOrNamedWhyNot) {
  const RegisterRecord known{
      "00000012345", {{"shift", 3}, {"document", 40}, {"receipt", 20}}, nullptr};
  struct Case {
    const char* what;
    std::optional<RegisterRecord> known;
    json latest_before;
    std::string serial;
    Counters seen;
    const char* problem;  // in the reason; null when explained
  };
  auto at = [](int shift, int document, int receipt) {
    Counters c;
    c.words[0] = shift;
    c.words[1] = document;
    c.words[2] = receipt;
    return c;
  };
  // The register may be one document and one receipt ahead of the journal (40 to 41, 20 to 21),
  // but not two, and never behind. Without a known record, the counters before the latest attempt
  // serve as the base (5 to 6, 2 to 3); without those too, only zero counters pass. In the last
  // case document 65535 plus one wraps to 0, which counts as one step further, not as behind.
  const std::vector<Case> cases = {
      {"as the journal left it", known, nullptr, "00000012345", at(3, 40, 20), nullptr},
      {"one attempt further", known, nullptr, "00000012345", at(3, 41, 21), nullptr},
      {"two receipts further", known, nullptr, "00000012345", at(3, 42, 22), "fresh or restored"},
      {"another serial", known, nullptr, "00000099999", at(3, 40, 20), "another register"},
      {"behind its journal", known, nullptr, "00000012345", at(3, 39, 19), "behind"},
      {"a new register, new journal", std::nullopt, nullptr, "1", at(0, 0, 0), nullptr},
      {"a used register, new journal", std::nullopt, nullptr, "1", at(1, 5, 2), "holds nothing"},
      {"a journal from before identities", std::nullopt,
       json{{"shift", 1}, {"document", 5}, {"receipt", 2}}, "1", at(1, 6, 3), nullptr},
      {"the counters wrapped", RegisterRecord{"1", {{"shift", 1}, {"document", 65535}}, nullptr},
       nullptr, "1", at(1, 0, 0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto problem = IdentityProblem("emu", c.known, c.latest_before, c.serial, c.seen);
    if (c.problem == nullptr) {
      // The streamed text is evaluated only when the check fails, which is exactly when there is a
      // problem to dereference.
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

}  // namespace
}  // namespace dax::service::test
