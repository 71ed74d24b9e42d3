// The journal lost, damaged, replaced or full under daxd: each case ends in
// a refusal or a blocked register, and no key that printed prints again.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOldReceipts = 3;

std::string OldKey(int i) {
  return "old-" + std::to_string(i);
}

struct Rig {
  TempDir dir;
  std::string journal_dir = dir.File("j");
  std::string journal = journal_dir + "/journal.sqlite";  // the configured path
  std::string file = journal + ".emu.db";                 // the register's jobs
  std::string name = "emu";                               // the register's, in the configuration
  std::vector<std::string> emulator_args;
  std::unique_ptr<Emulator> emulator;
  std::unique_ptr<Daxd> daxd;
  bool tmpfs = false;  // the journal's directory a small tmpfs of daxd's own

  explicit Rig(std::vector<std::string> faults = {}) : emulator_args(std::move(faults)) {
    fs::create_directory(journal_dir);
    StartEmulator();
  }
  void StartEmulator(const std::string& tape = "tape.txt") {
    emulator = std::make_unique<Emulator>(dir.File(tape), emulator_args);
  }
  std::vector<std::string> Args() {
    const json config = {
        {"listen", "127.0.0.1:0"},
        {"journal", journal},
        {"registers",
         {test::Register(*emulator, {{"answer_ms", 10000}, {"job_deadline_ms", 30000}}, name)}}};
    WriteFile(dir.File("daxd.conf"), config.dump());
    return {"--config", dir.File("daxd.conf")};
  }
  void Start() {
    daxd.reset();
    if (!tmpfs) {
      daxd = std::make_unique<Daxd>(Args());
      return;
    }
    // A mount of daxd's own: nothing outside the test sees it.
    std::vector<std::string> args = {
        "-Urm",      "sh",          "-c", "mount -t tmpfs -o size=4m tmpfs \"$0\" && exec \"$@\"",
        journal_dir, DAXD_TEST_DAXD};
    for (const std::string& a : Args()) args.push_back(a);
    daxd = std::make_unique<Daxd>(args, std::vector<std::string>{}, "/usr/bin/unshare");
  }
  // daxd's exit and what it said, when it refuses to start.
  std::optional<std::string> Refusal() {
    daxd.reset();
    ChildProcess p(DAXD_TEST_DAXD, Args());
    if (p.WaitForLine("http 127.0.0.1:", kStartWait)) return std::nullopt;
    if (!p.WaitExit(kStartWait)) return std::nullopt;
    return p.Output();
  }
  // The journal's directory as daxd sees it.
  std::string Seen(const std::string& name) const {
    if (!tmpfs) return journal_dir + "/" + name;
    return "/proc/" + std::to_string(daxd->process().pid()) + "/root" + journal_dir + "/" + name;
  }
  // Receipts closed on every register the rig had.
  size_t Closed() {
    return Count(ReadFile(dir.File("tape.txt")) + ReadFile(dir.File("other-tape.txt")), "СДАЧА");
  }
  Reply Sale(const std::string& key) {
    return daxd->Post("/v1/registers/" + name + "/receipts", Receipt(), key);
  }
  json Register() { return daxd->Get("/v1/registers").body["registers"][0]; }
  // Waits until the register's entry satisfies done.
  bool WaitForRegister(const std::function<bool(const json&)>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (done(Register())) return true;
      std::this_thread::yield();
    }
    return false;
  }
};

void RemoveJournal(Rig& rig) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(rig.file + suffix);
}

// Fills the journal's file system; the filler goes when the case heals it.
void FillDisk(Rig& rig) {
  const int fd = ::open(rig.Seen("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << rig.Seen("filler");
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

enum class Outcome {
  Refused,     // daxd does not start, and says why
  Blocked,     // the register starts blocked: every job 423 with the reason
  Lost,        // while running: new jobs 503 journal_lost
  Unwritable,  // while running: new jobs 507 journal_unwritable, until space returns
  Kept,        // nothing of the jobs was lost: every old key answers its outcome
};

TEST(DaxdJournal, EachWayOfLosingTheJournalRefusesOrBlocksAndNoOldKeyPrintsAgain) {
  enum Phase { Stopped, Killed, Running };
  struct Case {
    const char* name;
    Phase when;
    std::function<void(Rig&)> harm;
    Outcome expect;
    const char* why;  // in the refusal or the block
    bool tmpfs = false;
  };
  const std::vector<Case> cases = {
      {"emptied", Stopped,
       [](Rig& rig) {
         fs::resize_file(rig.file, 0);
         fs::remove(rig.file + "-wal");
       },
       Outcome::Blocked, "fresh or restored journal"},
      {"deleted", Stopped, RemoveJournal, Outcome::Blocked, "fresh or restored journal"},
      {"-wal lost after a kill", Killed,
       [](Rig& rig) {
         ASSERT_TRUE(fs::exists(rig.file + "-wal"));
         fs::remove(rig.file + "-wal");
         fs::remove(rig.file + "-shm");
       },
       Outcome::Blocked, "fresh or restored journal"},
      {"restored from an older copy", Stopped,
       [](Rig& rig) {
         // The copy taken after the first receipt, put back after the last.
         fs::copy_file(rig.dir.File("copy.sqlite"), rig.file, fs::copy_options::overwrite_existing);
       },
       Outcome::Blocked, "printed what this journal does not hold"},
      {"another register on the line", Stopped,
       [](Rig& rig) {
         rig.emulator_args = {"--serial", "00000099999"};
         rig.StartEmulator("other-tape.txt");
       },
       Outcome::Blocked, "another register"},
      {"corrupted page", Stopped,
       [](Rig& rig) {
         std::fstream f(rig.file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096);
         const std::string garbage(8192, '\xA5');
         f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
       },
       Outcome::Refused, "damaged"},
      {"directory removed while running", Running,
       [](Rig& rig) { fs::remove_all(rig.journal_dir); }, Outcome::Lost, "is gone"},
      {"file replaced while running", Running,
       [](Rig& rig) {
         fs::copy_file(rig.file, rig.file + ".new");
         fs::rename(rig.file + ".new", rig.file);
       },
       Outcome::Lost, "was replaced"},
      // The configured file hands out job numbers; the jobs are in the
      // register's own.
      {"the configured file deleted", Stopped,
       [](Rig& rig) {
         for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(rig.journal + suffix);
       },
       Outcome::Kept, ""},
      {"disk full", Running, FillDisk, Outcome::Unwritable, "full", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tmpfs = c.tmpfs;
    if (rig.tmpfs && std::system("unshare -Urm true 2>/dev/null") != 0) {
      std::printf("skipped: %s needs a mount namespace of its own (unshare -Urm)\n", c.name);
      continue;
    }
    rig.Start();
    ASSERT_EQ(rig.daxd->Post("/v1/registers/emu/shift/open", json::object(), "open").status, 201);
    for (int i = 0; i < kOldReceipts; ++i) {
      ASSERT_EQ(rig.Sale(OldKey(i)).status, 201);
      if (i == 0 && !rig.tmpfs) {
        // A consistent copy, as a backup tool would take it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(rig.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        const std::string sql = "VACUUM INTO '" + rig.dir.File("copy.sqlite") + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
      }
    }
    ASSERT_EQ(rig.Closed(), size_t{kOldReceipts});
    const int64_t last_job = rig.Sale(OldKey(kOldReceipts - 1)).body["job"];

    if (c.when == Killed) rig.daxd->Kill();
    if (c.when == Stopped) rig.daxd->process().Stop(SIGTERM);
    if (c.when != Running) rig.daxd.reset();
    c.harm(rig);

    switch (c.expect) {
      case Outcome::Refused: {
        const auto said = rig.Refusal();
        ASSERT_TRUE(said.has_value()) << "daxd started";
        EXPECT_NE(said->find(c.why), std::string::npos) << *said;
        break;
      }
      case Outcome::Blocked: {
        rig.Start();
        ASSERT_TRUE(rig.WaitForRegister([](const json& r) {
          return r.contains("blocked_identity");
        })) << rig.Register().dump();
        const json reg = rig.Register();
        EXPECT_NE(reg["blocked"].get<std::string>().find(c.why), std::string::npos) << reg.dump();
        for (int i = 0; i < kOldReceipts; ++i) {
          // Refused, unless the journal still holds the key's outcome.
          const Reply r = rig.Sale(OldKey(i));
          if (r.status == 200) {
            EXPECT_EQ(r.body["state"], "done") << r.raw;
            continue;
          }
          EXPECT_EQ(r.status, 423) << r.raw;
          EXPECT_EQ(r.body["error"]["code"], "register_blocked") << r.raw;
          EXPECT_NE(r.raw.find(c.why), std::string::npos) << r.raw;
        }
        break;
      }
      case Outcome::Lost: {
        for (int i = 0; i < kOldReceipts; ++i) {
          const Reply r = rig.Sale(OldKey(i));
          EXPECT_EQ(r.status, 503) << r.raw;
          EXPECT_EQ(r.body["error"]["code"], "journal_lost") << r.raw;
          EXPECT_NE(r.body["error"]["message"].get<std::string>().find(c.why), std::string::npos)
              << r.raw;
        }
        EXPECT_EQ(rig.Sale("new-after-loss").status, 503);
        EXPECT_NE(rig.Register().value("journal_error", "").find(c.why), std::string::npos)
            << rig.Register().dump();
        // Nor is the directory made again at the next start.
        if (!fs::exists(rig.journal_dir)) {
          const auto said = rig.Refusal();
          ASSERT_TRUE(said.has_value()) << "daxd started";
          EXPECT_NE(said->find("does not exist"), std::string::npos) << *said;
          EXPECT_FALSE(fs::exists(rig.journal_dir));
        }
        break;
      }
      case Outcome::Kept: {
        rig.Start();
        for (int i = 0; i < kOldReceipts; ++i) {
          const Reply r = rig.Sale(OldKey(i));
          EXPECT_EQ(r.status, 200) << r.raw;
          EXPECT_EQ(r.body["state"], "done") << r.raw;
        }
        // A new job takes a number no old one had.
        const Reply fresh = rig.Sale("new-after-restart");
        EXPECT_EQ(fresh.status, 201) << fresh.raw;
        EXPECT_GT(fresh.body["job"].get<int64_t>(), last_job);
        break;
      }
      case Outcome::Unwritable: {
        const Reply refused = rig.Sale("new-on-full-disk");
        EXPECT_EQ(refused.status, 507) << refused.raw;
        EXPECT_EQ(refused.body["error"]["code"], "journal_unwritable") << refused.raw;
        EXPECT_NE(refused.raw.find(c.why), std::string::npos) << refused.raw;
        // An old key needs no write: its stored outcome, not a second print.
        for (int i = 0; i < kOldReceipts; ++i) {
          EXPECT_EQ(rig.Sale(OldKey(i)).status, 200);
        }
        ::unlink(rig.Seen("filler").c_str());
        const Reply printed = rig.Sale("new-on-full-disk");
        EXPECT_EQ(printed.status, 201) << printed.raw;
        EXPECT_EQ(rig.Sale("new-on-full-disk").body["job"], printed.body["job"]);
        EXPECT_EQ(rig.Closed(), size_t{kOldReceipts + 1});
        break;
      }
    }
    if (c.expect != Outcome::Unwritable) {
      EXPECT_EQ(rig.Closed(), size_t{kOldReceipts} + (c.expect == Outcome::Kept ? 1 : 0));
    }
  }
}

TEST(DaxdJournal, AWorkerWhoseWritesFailWaitsForSpaceAndPrintsOnce) {
  if (std::system("unshare -Urm true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a mount namespace of its own (unshare -Urm)";
  // The close's answer comes late: the disk fills while it is out.
  Rig rig({"--fault", "late=1@14", "--late-ms", "3000"});
  rig.tmpfs = true;
  rig.Start();
  ASSERT_EQ(rig.daxd->Post("/v1/registers/emu/shift/open", json::object(), "open").status, 201);
  const Reply started = rig.daxd->Post("/v1/registers/emu/receipts?wait=0", Receipt(), "in-flight");
  ASSERT_EQ(started.status, 202) << started.raw;
  const std::string job = "/v1/jobs/" + std::to_string(started.body["job"].get<int64_t>());
  const auto until = std::chrono::steady_clock::now() + 20s;
  bool sent = false;
  while (!sent && std::chrono::steady_clock::now() < until) {
    const Reply r = rig.daxd->Get(job + "?wait=0");
    for (const json& s : r.body["steps"])
      sent = sent || (s["method"] == "CloseReceipt" && s["state"] == "sent");
    std::this_thread::yield();
  }
  ASSERT_TRUE(sent);
  FillDisk(rig);
  EXPECT_TRUE(rig.WaitForRegister([](const json& r) {
    return r.value("journal_error", json()).is_string() &&
           r["journal_error"].get<std::string>().find("full") != std::string::npos;
  })) << rig.Register().dump();
  EXPECT_EQ(rig.daxd->Get(job).status, 202);
  ::unlink(rig.Seen("filler").c_str());
  const Reply done = rig.daxd->Get(job + "?wait=60");
  EXPECT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(rig.Closed(), 1u);
  EXPECT_TRUE(rig.WaitForRegister([](const json& r) { return !r.contains("journal_error"); }))
      << rig.Register().dump();
  // The worker waited rather than died again and again.
  EXPECT_EQ(rig.Register()["restarts"], 0);
}

TEST(DaxdJournal, ABlockedRegisterRunsOnlyOnceTheOperatorConfirmsWhatItShowed) {
  Rig rig;
  rig.Start();
  ASSERT_EQ(rig.daxd->Post("/v1/registers/emu/shift/open", json::object(), "open").status, 201);
  ASSERT_EQ(rig.Sale(OldKey(0)).status, 201);
  rig.daxd.reset();
  RemoveJournal(rig);
  rig.Start();
  ASSERT_TRUE(rig.WaitForRegister([](const json& r) { return r.contains("blocked_identity"); }));
  const json shown = rig.Register()["blocked_identity"];
  EXPECT_EQ(shown["serial"], "00000012345");
  EXPECT_EQ(shown["numbers"]["receipt"], 1);
  EXPECT_EQ(rig.Sale("after").status, 423);
  // Not ready, and said so where an operator's monitoring looks.
  const Reply ready = rig.daxd->Get("/readyz");
  EXPECT_EQ(ready.status, 503);
  EXPECT_NE(ready.raw.find("emu: blocked: "), std::string::npos) << ready.raw;
  EXPECT_NE(rig.daxd->Get("/metrics").raw.find("daxd_register_blocked{register=\"emu\"} 1"),
            std::string::npos);

  struct Attempt {
    json body;
    int status;
  };
  for (const Attempt& a : std::vector<Attempt>{{{{"serial", "00000099999"}}, 409},
                                               {{{"serial", 12345}}, 400},
                                               {json::object(), 400},
                                               {{{"serial", "00000012345"}, {"x", 1}}, 400}}) {
    const Reply r = rig.daxd->Post("/v1/registers/emu/confirm", a.body);
    EXPECT_EQ(r.status, a.status) << a.body.dump() << r.raw;
    EXPECT_TRUE(rig.Register().contains("blocked_identity"));
  }
  const Reply confirmed = rig.daxd->Post("/v1/registers/emu/confirm", {{"serial", "00000012345"}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.raw;
  EXPECT_EQ(rig.daxd->Post("/v1/registers/emu/confirm", {{"serial", "00000012345"}}).status, 409);
  EXPECT_EQ(rig.Sale("after").status, 201);
  EXPECT_EQ(rig.Closed(), 2u);
  EXPECT_EQ(rig.Register()["identity"]["numbers"]["receipt"], 1)
      << "the counters before the receipt that ran";
  // And the next start finds the register as its journal left it.
  rig.daxd->Kill();
  rig.Start();
  EXPECT_EQ(rig.Sale("third").status, 201);
  EXPECT_EQ(rig.Closed(), 3u);
}

TEST(DaxdJournal, ARegisterGivenANewNameIsKnownByItsSerialNumberAndItsKeysStayTaken) {
  Rig rig;
  rig.Start();
  ASSERT_EQ(rig.daxd->Post("/v1/registers/emu/shift/open", json::object(), "open").status, 201);
  ASSERT_EQ(rig.Sale(OldKey(0)).status, 201);
  rig.daxd.reset();
  // The same register, configured under another name: its journal file is
  // a new one, the old name's file knows it.
  rig.name = "till";
  rig.Start();
  ASSERT_TRUE(rig.WaitForRegister([](const json& r) { return r.contains("identity"); }))
      << rig.Register().dump();
  EXPECT_FALSE(rig.Register().contains("blocked")) << rig.Register().dump();
  // The old name's key, sent for the new name, is another request.
  EXPECT_EQ(rig.Sale(OldKey(0)).status, 409);
  EXPECT_EQ(rig.Sale("renamed").status, 201);
  EXPECT_EQ(rig.Closed(), 2u);
}

}  // namespace
}  // namespace dax::service::test
