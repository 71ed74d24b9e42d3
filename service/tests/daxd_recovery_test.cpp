// Faults of the link and crashes of the service: a receipt prints at most
// once, and its job says for certain whether it did. The register's own
// counters are the judge: its shift sales and the receipts on its tape.
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

constexpr int64_t kTotal = 9180;  // Receipt(): 2 x 45.90

// A configuration in dir with one register, "emu", on the emulator.
std::string OneRegister(const TempDir& dir, const Emulator& emulator, const json& extra) {
  const json config = {{"listen", "127.0.0.1:0"},
                       {"journal", dir.File("journal.sqlite")},
                       {"registers", {Register(emulator, extra)}}};
  WriteFile(dir.File("daxd.conf"), config.dump());
  return dir.File("daxd.conf");
}

struct Rig {
  TempDir dir;
  std::unique_ptr<Emulator> emulator;
  std::unique_ptr<Daxd> daxd;

  explicit Rig(std::vector<std::string> faults) {
    emulator = std::make_unique<Emulator>(dir.File("tape.txt"), faults);
    Restart();
  }
  void Restart(int answer_ms = 800, int deadline_ms = 15000) {
    daxd.reset();
    daxd = std::make_unique<Daxd>(std::vector<std::string>{
        "--config",
        OneRegister(dir, *emulator, {{"answer_ms", answer_ms}, {"job_deadline_ms", deadline_ms}})});
  }
  std::string Tape() { return ReadFile(dir.File("tape.txt")); }
  // The shift's sales as the register counts them, in 1/100.
  int64_t Sales() {
    const Reply r =
        daxd->Post("/v1/registers/emu/calls", {{"calls",
                                                {{{"method", "GetMony"}, {"args", json::array()}},
                                                 {{"method", "GetFldStr"}, {"args", {6}}}}}});
    const std::string text = r.body["result"]["calls"][1]["result"];
    return std::llround(std::stod(text) * 100);
  }
  // Closed receipts print their change; cancelled ones do not.
  size_t Closed() { return Count(Tape(), "СДАЧА"); }
  size_t Cancelled() { return Count(Tape(), "ЧЕК АННУЛИРОВАН"); }
  size_t Begun() { return Count(Tape(), "ПРОДАЖА"); }
  void OpenShift() {
    const Reply r = daxd->Post("/v1/registers/emu/shift/open", json::object(), "open");
    ASSERT_EQ(r.status, 201) << r.raw;
  }
  // Waits until the job has sent method and not had its answer.
  void WaitUntilSent(int64_t job, const std::string& method) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      const Reply r = daxd->Get("/v1/jobs/" + std::to_string(job) + "?wait=0");
      for (const json& s : r.body["steps"])
        if (s["method"] == method && s["state"] == "sent") return;
      std::this_thread::yield();
    }
    FAIL() << method << " was never in flight";
  }
  // A "sent" row is journaled before the bytes leave: the register has the
  // close once it is on the tape, its answer still held back.
  void WaitUntilClosed() {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Closed() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(Closed(), 1u) << "the close never reached the register";
  }
};

TEST(DaxdRecovery, LinkFaultsBeyondTheDriversRetriesStillPrintOnce) {
  struct Case {
    std::vector<std::string> faults;
    size_t cancelled;  // receipts the service had to cancel and begin again
  };
  // The driver itself tries three times; these faults outlast it.
  const std::vector<Case> cases = {
      {{"--fault", "lose=3@14"}, 0},       // closed, its answers lost: asked for again
      {{"--fault", "silent=3@11"}, 0},     // an item never arrived: sent again
      {{"--fault", "lose=always@11"}, 0},  // every item's answer lost
      {{"--fault", "hangup=3@12"}, 0},     // the total's answer cut off
      {{"--fault", "corrupt=3@14"}, 0},    // the close's answer garbled
      {{"--fault", "late=3@13", "--late-ms", "1500"}, 0},  // the tender's answer too slow
      {{"--fault", "noend=3@10"}, 0},                      // the start's answer without its end
      {{"--fault", "status34=3@13"}, 1},                   // the tender refused as garbled: the
                                                           // register's last answer cannot say more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.faults));
    Rig rig(c.faults);
    rig.OpenShift();
    const Reply r = rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "the-receipt");
    ASSERT_EQ(r.status, 201) << r.raw;
    EXPECT_EQ(r.body["state"], "done");
    EXPECT_EQ(r.body["result"]["total"], kTotal);
    EXPECT_EQ(r.body["result"]["change"], 20000 - kTotal);
    EXPECT_EQ(rig.Sales(), kTotal);
    EXPECT_EQ(rig.Closed(), 1u);
    EXPECT_EQ(rig.Cancelled(), c.cancelled);
    EXPECT_EQ(rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "the-receipt").body["job"],
              r.body["job"]);
    EXPECT_EQ(rig.Sales(), kTotal);
  }
}

TEST(DaxdRecovery, AReceiptThatCannotCloseFailsAndDidNotPrint) {
  Rig rig({"--fault", "silent=always@14"});
  rig.Restart(300, 3000);
  rig.OpenShift();
  const Reply r = rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "never-closes");
  EXPECT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["state"], "failed");
  EXPECT_EQ(rig.Sales(), 0);
  EXPECT_EQ(rig.Closed(), 0u);
  EXPECT_GE(rig.Cancelled(), 1u);
}

TEST(DaxdRecovery, AServiceKilledMidReceiptFinishesItOnceAfterRestart) {
  struct Case {
    const char* code;  // the command whose answer is in flight at the kill
    const char* method;
    // Receipts cancelled and begun again. None when either is right: a kill
    // after the journal's "sent" row but before the start's bytes left opens
    // nothing at the register, so there is nothing to cancel.
    std::optional<size_t> cancelled;
    bool closed_at_kill = false;  // killed once the register printed the close
  };
  for (const Case& c : std::vector<Case>{{"13", "TenderReceipt", 1},
                                         {"14", "CloseReceipt", 0, true},
                                         {"10", "StartReceipt", std::nullopt},
                                         {"11", "ItemReceipt", 1}}) {
    SCOPED_TRACE(c.method);
    Rig rig({"--fault", std::string("late=1@") + c.code, "--late-ms", "4000"});
    rig.Restart(10000);
    rig.OpenShift();
    const Reply started =
        rig.daxd->Post("/v1/registers/emu/receipts?wait=0", Receipt(), "killed-receipt");
    ASSERT_EQ(started.status, 202);
    const int64_t job = started.body["job"];
    rig.WaitUntilSent(job, c.method);
    if (c.closed_at_kill) rig.WaitUntilClosed();
    rig.daxd->Kill();
    rig.Restart();
    const Reply done = rig.daxd->Get("/v1/jobs/" + std::to_string(job) + "?wait=60");
    ASSERT_EQ(done.status, 200) << done.raw;
    EXPECT_EQ(done.body["result"]["total"], kTotal);
    EXPECT_EQ(rig.Sales(), kTotal);
    EXPECT_EQ(rig.Closed(), 1u);
    // Every receipt the register began is closed or cancelled.
    EXPECT_EQ(rig.Begun(), rig.Cancelled() + 1) << rig.Tape();
    if (c.cancelled) {
      EXPECT_EQ(rig.Cancelled(), *c.cancelled);
    } else {
      EXPECT_LE(rig.Cancelled(), 1u);
      std::cout << "[   NOTE   ] " << c.method
                << (rig.Cancelled() == 1
                        ? ": the register had it at the kill; the receipt was cancelled\n"
                        : ": it had not left at the kill; nothing was cancelled\n");
    }
    const Reply replay = rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "killed-receipt");
    EXPECT_EQ(replay.body["job"], job);
    EXPECT_EQ(replay.body["result"], done.body["result"]);
  }
}

TEST(DaxdRecovery, ATextCutOffBeforeItsLinesIsPrintedOnceAfterRestart) {
  Rig rig({"--fault", "late=1@70", "--late-ms", "4000"});
  rig.Restart(10000);
  rig.OpenShift();
  const Reply started =
      rig.daxd->Post("/v1/registers/emu/text?wait=0", {{"lines", {"Только один раз"}}}, "the-text");
  ASSERT_EQ(started.status, 202);
  const int64_t job = started.body["job"];
  // The register is in free-text mode, its answer not yet out: a frame now
  // would be printed as text.
  rig.WaitUntilSent(job, "OpenFDoc");
  rig.daxd->Kill();
  rig.Restart(500);
  const Reply done = rig.daxd->Get("/v1/jobs/" + std::to_string(job) + "?wait=60");
  EXPECT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(Count(rig.Tape(), "Только один раз"), 1u) << rig.Tape();
  // No frame went out while the register printed what arrived: a frame's
  // bytes would be on the tape as a line of digits.
  for (const std::string& line : ::dax::test::Lines(rig.Tape()))
    EXPECT_FALSE(line.size() >= 8 &&
                 line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
        << line;
  const Reply receipt = rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "after-text");
  EXPECT_EQ(receipt.status, 201) << receipt.raw;
  EXPECT_EQ(rig.Sales(), kTotal);
}

TEST(DaxdRecovery, AnUnknowableOutcomeStopsTheQueueUntilResolved) {
  Rig rig({"--fault", "late=1@14", "--late-ms", "4000"});
  rig.Restart(10000);
  rig.OpenShift();
  const Reply started =
      rig.daxd->Post("/v1/registers/emu/receipts?wait=0", Receipt(), "lost-close");
  const int64_t job = started.body["job"];
  rig.WaitUntilSent(job, "CloseReceipt");
  // The "sent" row is journaled before the bytes leave: the register has
  // the close once it is on the tape, its answer still held back.
  rig.WaitUntilClosed();
  // The service and the register go at once: nobody can tell now whether
  // the close was carried out.
  rig.daxd->Kill();
  rig.emulator->Kill();
  rig.Restart(300, 1000);
  Reply r = rig.daxd->Get("/v1/jobs/" + std::to_string(job) + "?wait=60");
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["state"], "uncertain");
  EXPECT_EQ(r.body["error"]["code"], "uncertain");

  r = rig.daxd->Get("/v1/registers");
  EXPECT_EQ(r.body["registers"][0]["blocked_by"], job);
  r = rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "next-sale");
  EXPECT_EQ(r.status, 423);
  EXPECT_EQ(r.body["error"]["code"], "register_blocked");
  EXPECT_EQ(r.body["code"], "register_blocked");
  // An operator has to look first: not worth asking again at once.
  ASSERT_TRUE(r.headers.count("Retry-After"));
  EXPECT_EQ(r.headers.find("Retry-After")->second, "10");
  // The stored outcome is still what a retry of the same job gets.
  EXPECT_EQ(rig.daxd->Post("/v1/registers/emu/receipts", Receipt(), "lost-close").body["state"],
            "uncertain");

  struct Case {
    json body;
    int status;
  };
  for (const Case& c : std::vector<Case>{{{{"outcome", "maybe"}}, 400},
                                         {{{"outcome", "printed"}, {"job", job + 1}}, 409},
                                         {{{"outcome", "printed"}, {"extra", 1}}, 400}}) {
    r = rig.daxd->Post("/v1/registers/emu/resolve", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
  }
  r = rig.daxd->Post("/v1/registers/emu/resolve",
                     {{"outcome", "printed"}, {"job", job}, {"note", "on the tape"}});
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["state"], "done");
  EXPECT_EQ(r.body["result"]["resolved_by"], "operator");
  EXPECT_EQ(rig.daxd->Post("/v1/registers/emu/resolve", {{"outcome", "printed"}}).status, 409);
  // The queue runs again (the register is still gone, so the job waits).
  r = rig.daxd->Post("/v1/registers/emu/receipts?wait=0", Receipt(), "next-sale");
  EXPECT_EQ(r.status, 202) << r.raw;
  // The close had been carried out: the register printed it once.
  EXPECT_EQ(Count(rig.Tape(), "СДАЧА"), 1u);
}

TEST(DaxdRecovery, AWorkerKilledMidJobIsRestartedAndTheOtherRegisterCarriesOn) {
  TempDir dir;
  Emulator slow(dir.File("slow.txt"), {"--fault", "late=1@30", "--late-ms", "4000"});
  Emulator other(dir.File("other.txt"));
  const json config = {
      {"listen", "127.0.0.1:0"},
      {"journal", dir.File("journal.sqlite")},
      {"registers",
       {{{"name", "slow"},
         {"link", "tcp:127.0.0.1:" + std::to_string(slow.port)},
         {"answer_ms", 10000}},
        {{"name", "other"}, {"link", "tcp:127.0.0.1:" + std::to_string(other.port)}}}}};
  WriteFile(dir.File("daxd.conf"), config.dump());
  Daxd daxd({"--config", dir.File("daxd.conf")});
  const Reply started = daxd.Post("/v1/registers/slow/xreport?wait=0", json::object(), "x-slow");
  ASSERT_EQ(started.status, 202);
  const int64_t job = started.body["job"];
  // The X report's answer is in flight; its worker goes.
  for (;;) {
    const Reply r = daxd.Get("/v1/jobs/" + std::to_string(job) + "?wait=0");
    if (!r.body["steps"].empty() && r.body["steps"].back()["method"] == "XReport") break;
    ASSERT_EQ(r.body["state"], "running");
  }
  const Reply before = daxd.Get("/v1/registers");
  ASSERT_TRUE(before.body["registers"][0]["worker_pid"].is_number_integer()) << before.raw;
  const int64_t pid = before.body["registers"][0]["worker_pid"].get<int64_t>();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // The other register is served meanwhile.
  EXPECT_EQ(daxd.Post("/v1/registers/other/xreport", json::object(), "x-other").status, 201);
  const Reply done = daxd.Get("/v1/jobs/" + std::to_string(job) + "?wait=60");
  EXPECT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(Count(ReadFile(dir.File("slow.txt")), "ОТЧЕТ БЕЗ ГАШЕНИЯ"), 1u);
  const Reply after = daxd.Get("/v1/registers");
  EXPECT_EQ(after.body["registers"][0]["restarts"], 1);
  EXPECT_NE(after.body["registers"][0]["worker_pid"], pid);
  EXPECT_EQ(after.body["registers"][1]["restarts"], 0);
}

TEST(DaxdRecovery, AWorkerHangingPastItsDeadlineIsKilledAndRestarted) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"), {"--http", "127.0.0.1:0", "--late-ms", "2000"});
  const auto panel = emulator.process().WaitForLine("http 127.0.0.1:", kStartWait);
  ASSERT_TRUE(panel) << emulator.process().Output();
  Daxd daxd(
      {"--config", OneRegister(dir, emulator, {{"answer_ms", 2500}, {"job_deadline_ms", 1000}})});
  // The X report is carried out, its answer held back; meanwhile the worker
  // stops dead, as a process stuck in the kernel or in a loop would.
  httplib::Client emu_panel("127.0.0.1", std::stoi(*panel));
  const auto armed =
      emu_panel.Post("/api/faults", R"({"kind":"late","count":1,"code":"30"})", "application/json");
  ASSERT_TRUE(armed && armed->status == 201);
  const Reply started = daxd.Post("/v1/registers/emu/xreport?wait=0", json::object(), "x-hang");
  ASSERT_EQ(started.status, 202) << started.raw;
  const int64_t job = started.body["job"];
  const auto until = std::chrono::steady_clock::now() + 20s;
  int64_t pid = 0;
  while (pid == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "XReport was never in flight";
    const Reply r = daxd.Get("/v1/jobs/" + std::to_string(job) + "?wait=0");
    if (r.body["steps"].empty() || r.body["steps"].back()["method"] != "XReport") continue;
    const json reg = daxd.Get("/v1/registers").body["registers"][0];
    if (reg["worker_pid"].is_number_integer()) pid = reg["worker_pid"];
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  // Killed once its job has outlasted the deadline and every wait of the
  // link; the next worker finds the report printed.
  const Reply done = daxd.Get("/v1/jobs/" + std::to_string(job) + "?wait=60");
  EXPECT_EQ(done.status, 200) << done.raw;
  const json reg = daxd.Get("/v1/registers").body["registers"][0];
  EXPECT_EQ(reg["restarts"], 1);
  EXPECT_NE(reg["worker_pid"], pid);
  EXPECT_EQ(Count(ReadFile(dir.File("tape.txt")), "ОТЧЕТ БЕЗ ГАШЕНИЯ"), 1u);
  // Its standard error is read by another thread: waited for, not looked up.
  EXPECT_TRUE(daxd.process().WaitForLine("daxd: worker_hangs", kStartWait))
      << daxd.process().Output();
  // Said once: the exit that follows gives the signal, not the hang again.
  ASSERT_TRUE(daxd.process().WaitForLine("daxd: worker_exit", kStartWait))
      << daxd.process().Output();
  EXPECT_EQ(Count(daxd.process().Output(), "reason=\"silent for"), 1u) << daxd.process().Output();
}

TEST(DaxdRecovery, WorkersKilledAgainAndAgainCannotHoldAJobPastItsDeadline) {
  TempDir dir;
  // Nothing is ever answered: each worker spends the job's time asking.
  Emulator emulator(dir.File("tape.txt"), {"--fault", "silent=always"});
  Daxd daxd(
      {"--config", OneRegister(dir, emulator, {{"answer_ms", 300}, {"job_deadline_ms", 2000}})});
  const Reply started =
      daxd.Post("/v1/registers/emu/text?wait=0", {{"lines", {"never"}}}, "killed-text");
  ASSERT_EQ(started.status, 202) << started.raw;
  const std::string job = "/v1/jobs/" + std::to_string(started.body["job"].get<int64_t>());
  // Each worker is killed as soon as it has sent a step of the job.
  std::set<int64_t> killed;
  size_t steps_at_kill = 0;
  Reply last;
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until)
        << "still running after " << killed.size() << " kills: " << last.raw
        << daxd.process().Output();
    last = daxd.Get(job + "?wait=0");
    if (last.body["state"] != "running") break;
    const json reg = daxd.Get("/v1/registers").body["registers"][0];
    if (!reg["worker_pid"].is_number_integer()) continue;
    const int64_t pid = reg["worker_pid"];
    if (pid <= 0 || killed.count(pid) || last.body["steps"].size() <= steps_at_kill) continue;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    killed.insert(pid);
    steps_at_kill = last.body["steps"].size();
  }
  // Without a deadline kept across workers each new one would start the
  // job's time afresh and be killed in turn, for ever.
  EXPECT_GE(killed.size(), 1u);
  EXPECT_EQ(last.body["state"], "failed") << last.raw;
  EXPECT_EQ(Count(ReadFile(dir.File("tape.txt")), "never"), 0u);
}

}  // namespace
}  // namespace dax::service::test
