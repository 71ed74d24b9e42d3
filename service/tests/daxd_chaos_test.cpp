// Chaos: receipts sent with keys and retried until final, while the register
// meets random faults of every kind and the service is killed again and
// again. At the end the register has printed each receipt exactly once.
//   DAXD_CHAOS_RECEIPTS  how many receipts (default 200)
//   DAXD_CHAOS_SEED      the emulator's seed (default: random, printed)
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// A register model, and the profile daxd is told it has.
struct Pairing {
  const char* model;
  const char* profile;  // a file of the profiles' folders, or "unknown"
  bool right;           // the profile is the model's own
  int baud = 0;         // the line's pace; 0 as fast as loopback goes
};

std::string ProfilePath(const std::string& profile) {
  if (profile == "unknown") return profile;
  const std::string shipped = std::string(DAXD_TEST_PROFILES) + "/" + profile + ".json";
  return std::filesystem::exists(shipped)
             ? shipped
             : std::string(DAXD_TEST_OWN_PROFILES) + "/" + profile + ".json";
}

class ChaosRig {
 public:
  explicit ChaosRig(uint64_t seed, const Pairing& pairing = {"standard", "daxemu", true}) {
    std::vector<std::string> args = {
        "--chaos",       "0.2",
        "--chaos-kinds", "lose,silent,hangup,late,corrupt,status4,status34",
        "--seed",        std::to_string(seed),
        "--late-ms",     "400",
        "--http",        "127.0.0.1:0",
        "--model",       pairing.model};
    if (pairing.baud > 0) args.insert(args.end(), {"--line", std::to_string(pairing.baud)});
    emulator_ = std::make_unique<Emulator>(dir_.File("tape.txt"), args);
    const auto panel = emulator_->process().WaitForLine("http 127.0.0.1:", kStartWait);
    if (!panel) throw std::runtime_error("daxemu's panel did not start");
    panel_port_ = std::stoi(*panel);
    const json config = {{"listen", "127.0.0.1:0"},
                         {"journal", dir_.File("journal.sqlite")},
                         {"registers",
                          {Register(*emulator_, {{"connect_ms", 200},
                                                 {"answer_ms", 250},
                                                 {"job_deadline_ms", 30000},
                                                 {"profile", ProfilePath(pairing.profile)}})}}};
    WriteFile(dir_.File("daxd.conf"), config.dump());
    Start();
  }
  void Start() {
    daxd_ = std::make_unique<Daxd>(std::vector<std::string>{"--config", dir_.File("daxd.conf")});
  }
  void KillAndRestart() {
    daxd_->Kill();
    daxd_.reset();
    ++kills;
    Start();
  }
  Daxd& daxd() { return *daxd_; }
  // What daxd said last, and how it sees the register: for a run that hangs.
  std::string Said() {
    const std::string said = daxd_->process().Output();
    return said.substr(said.size() - std::min<size_t>(said.size(), 6000)) + "\n" +
           daxd_->Get("/v1/registers").raw;
  }
  // A fault armed while it runs, through the emulator's panel: its id.
  int ArmFault(const json& fault) {
    httplib::Client panel("127.0.0.1", panel_port_);
    const auto r = panel.Post("/api/faults", fault.dump(), "application/json");
    if (!r || r->status != 201) return 0;
    return json::parse(r->body)["id"];
  }
  json ArmedFaults() {
    httplib::Client panel("127.0.0.1", panel_port_);
    const auto r = panel.Get("/api/faults");
    return r ? json::parse(r->body, nullptr, false)["armed"] : json();
  }
  std::string Tape() { return ReadFile(dir_.File("tape.txt")); }
  // As an operator would: look at the tape and say whether the job printed.
  Reply ResolveFromTape(const std::string& closed_marker) {
    const bool printed = Count(Tape(), closed_marker) > 0;
    return daxd().Post("/v1/registers/emu/resolve",
                       {{"outcome", printed ? "printed" : "not_printed"}});
  }
  int kills = 0;

 private:
  TempDir dir_;
  std::unique_ptr<Emulator> emulator_;
  std::unique_ptr<Daxd> daxd_;
  int panel_port_ = 0;
};

// A receipt of its own: price and payment differ, so that a receipt
// printed twice or not at all shows in the register's sums.
json ChaosReceipt(int i) {
  json r = Receipt(1000 + i, 1000, 1000 + i + 500);
  return r;
}

TEST(DaxdChaos, EveryReceiptPrintsExactlyOnceThroughFaultsAndKills) {
  const int receipts = std::max(1, EnvInt("DAXD_CHAOS_RECEIPTS", 200));
  const uint64_t seed = std::getenv("DAXD_CHAOS_SEED") != nullptr
                            ? std::strtoull(std::getenv("DAXD_CHAOS_SEED"), nullptr, 10)
                            : std::random_device{}();
  std::cout << "seed " << seed << " receipts " << receipts << std::endl;
  RecordProperty("seed", std::to_string(seed));
  ChaosRig rig(seed);

  // Kills at chosen receipts, each once a random number of its steps are in
  // the journal: at least ten of them.
  std::mt19937_64 rng(seed ^ 0x5eed);
  const int kill_count = std::max(10, receipts / 10);
  std::map<int, size_t> kill_at;
  while (static_cast<int>(kill_at.size()) < std::min(kill_count, receipts))
    kill_at.emplace(std::uniform_int_distribution<int>(0, receipts - 1)(rng),
                    std::uniform_int_distribution<size_t>(1, 9)(rng));
  // Receipts left to run when there are fewer receipts than kills.
  int extra_kills = kill_count - static_cast<int>(kill_at.size());

  // The shift, retried as any job: an open shift refuses a second opening.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 50);
    const Reply r = rig.daxd().Post("/v1/registers/emu/shift/open", json::object(),
                                    "chaos-shift-" + std::to_string(attempt));
    if (r.body["state"] == "done" || (r.body["state"] == "failed" && r.body["error"]["code"] == 41))
      break;
  }

  std::set<int> numbers;
  int64_t expected_sales = 0;
  int failed_attempts = 0;
  int lost_close = 0;
  const auto until = std::chrono::steady_clock::now() + 200s;
  for (int i = 0; i < receipts; ++i) {
    const json body = ChaosReceipt(i);
    // Halfway, the close's answer is lost beyond the driver's own retries,
    // on top of the random faults.
    if (i == receipts / 2) {
      lost_close = rig.ArmFault({{"kind", "lose"}, {"count", 3}, {"code", "14"}});
      ASSERT_GT(lost_close, 0);
    }
    int attempt = 0;
    std::string key = "chaos-" + std::to_string(i) + "-0";
    auto kill = kill_at.find(i);
    std::optional<json> done;
    while (!done) {
      ASSERT_LT(std::chrono::steady_clock::now(), until)
          << "seed " << seed << " receipt " << i << "\n"
          << rig.Said();
      if (kill != kill_at.end() || (i == receipts - 1 && extra_kills > 0)) {
        const size_t steps = kill != kill_at.end() ? kill->second : 1 + extra_kills % 7;
        const Reply started = rig.daxd().Post("/v1/registers/emu/receipts?wait=0", body, key);
        if (started.status >= 200 && started.status <= 202) {
          const std::string job = "/v1/jobs/" + std::to_string(started.body["job"].get<int64_t>());
          for (Reply r = started; r.status == 202 && r.body["steps"].size() < steps;
               r = rig.daxd().Get(job + "?wait=0"))
            std::this_thread::yield();
        }
        rig.KillAndRestart();
        if (kill != kill_at.end())
          kill = kill_at.end();
        else
          --extra_kills;
        continue;
      }
      const Reply r = rig.daxd().Post("/v1/registers/emu/receipts?wait=60", body, key);
      if (r.body.value("state", "") == "done") {
        done = r.body;
      } else if (r.status == 202 || r.status == 0) {
        continue;  // still running, or the service between lives: ask again
      } else if (r.body.value("state", "") == "failed") {
        // Certainly not printed: a new attempt under a new key is safe.
        ++failed_attempts;
        key = "chaos-" + std::to_string(i) + "-" + std::to_string(++attempt);
      } else {
        // Uncertain included: the register never goes away here, so its
        // counters can always tell what happened.
        FAIL() << "seed " << seed << " receipt " << i << ": " << r.raw;
      }
    }
    ASSERT_EQ((*done)["state"], "done");
    const json& result = (*done)["result"];
    const int64_t total = 1000 + i;
    EXPECT_EQ(result["total"], total) << "seed " << seed << " receipt " << i << " " << result;
    EXPECT_EQ(result["change"], 500) << "seed " << seed << " receipt " << i << " " << result;
    ASSERT_TRUE(result["number"].is_number()) << result;
    EXPECT_TRUE(numbers.insert(result["number"].get<int>()).second)
        << "seed " << seed << ": receipt number " << result["number"] << " twice";
    expected_sales += total;
    // A replay of the final key gives the same receipt.
    EXPECT_EQ(rig.daxd().Post("/v1/registers/emu/receipts", body, key).body["result"], result);
  }

  // The register's own word: its sales, and one closed receipt (with its
  // change) per receipt sent.
  Reply mony;
  for (int attempt = 0; attempt < 50 && mony.status != 201; ++attempt)
    mony = rig.daxd().Post("/v1/registers/emu/calls",
                           {{"calls",
                             {{{"method", "GetMony"}, {"args", json::array()}},
                              {{"method", "GetFldStr"}, {"args", {6}}}}}});
  ASSERT_EQ(mony.status, 201);
  const json& calls = mony.body["result"]["calls"];
  if (calls[0]["result"] == 0) {
    EXPECT_EQ(std::llround(std::stod(calls[1]["result"].get<std::string>()) * 100), expected_sales)
        << "seed " << seed;
  }
  const std::string tape = rig.Tape();
  EXPECT_EQ(Count(tape, "СДАЧА"), static_cast<size_t>(receipts)) << "seed " << seed;
  EXPECT_GE(rig.kills, 10);
  for (const json& f : rig.ArmedFaults()) EXPECT_NE(f["id"], lost_close) << "it never fired";
  const Reply regs = rig.daxd().Get("/v1/registers");
  EXPECT_FALSE(regs.body["registers"][0].contains("blocked_by")) << "seed " << seed;
  std::cout << "seed " << seed << ": " << receipts << " receipts, " << rig.kills << " kills, "
            << failed_attempts << " attempts failed for certain and sent again, "
            << Count(tape, "ЧЕК АННУЛИРОВАН") << " receipts cancelled on the way" << std::endl;
}

// The change of receipt i as its closed receipt prints it: one per receipt.
std::string ClosedMarker(int i) {
  char amount[32];
  std::snprintf(amount, sizeof amount, "=%d.%02d", (100 + i) / 100, (100 + i) % 100);
  return amount;
}

void PrintTo(const Pairing& p, std::ostream* os) {
  *os << p.model << " with " << p.profile;
}

class DaxdProfiles : public ::testing::TestWithParam<Pairing> {};

// Each model with its own profile, with none, and with another's: whatever
// daxd is told, no receipt prints twice and none is reported printed that the
// tape lacks; with its own profile, no job needs an operator.
TEST_P(DaxdProfiles, NoReceiptPrintsTwiceWhateverTheProfile) {
  const Pairing pairing = GetParam();
  // At a real line's pace a receipt takes a second: fewer of them.
  const int receipts =
      std::max(1, EnvInt("DAXD_PROFILE_CHAOS_RECEIPTS", 24) / (pairing.baud > 0 ? 3 : 1));
  const uint64_t seed = std::getenv("DAXD_CHAOS_SEED") != nullptr
                            ? std::strtoull(std::getenv("DAXD_CHAOS_SEED"), nullptr, 10)
                            : std::random_device{}();
  std::cout << "seed " << seed << " " << pairing.model << " / " << pairing.profile << std::endl;
  ChaosRig rig(seed, pairing);
  std::mt19937_64 rng(seed ^ 0x5eed);
  std::set<int> kill_at;
  while (static_cast<int>(kill_at.size()) < std::min(4, receipts))
    kill_at.insert(std::uniform_int_distribution<int>(0, receipts - 1)(rng));

  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 50);
    const Reply r = rig.daxd().Post("/v1/registers/emu/shift/open", json::object(),
                                    "chaos-shift-" + std::to_string(attempt));
    if (r.body["state"] == "done" || (r.body["state"] == "failed" && r.body["error"]["code"] == 41))
      break;
    if (r.body.value("state", "") == "uncertain") rig.ResolveFromTape("ОТКРЫТИЕ СМЕНЫ");
  }
  int uncertain = 0;
  const auto until = std::chrono::steady_clock::now() + 200s;
  for (int i = 0; i < receipts; ++i) {
    // A change of its own, which only its close prints.
    const json body = Receipt(1000 + i, 1000, 1000 + i + 100 + i);
    int attempt = 0;
    std::string key = "chaos-" + std::to_string(i) + "-0";
    bool kill = kill_at.count(i) > 0;
    for (;;) {
      ASSERT_LT(std::chrono::steady_clock::now(), until)
          << "seed " << seed << " receipt " << i << "\n"
          << rig.Said();
      if (kill) {
        const Reply started = rig.daxd().Post("/v1/registers/emu/receipts?wait=0", body, key);
        if (started.status >= 200 && started.status <= 202) {
          const std::string job = "/v1/jobs/" + std::to_string(started.body["job"].get<int64_t>());
          const size_t steps = 1 + static_cast<size_t>(i % 8);
          for (Reply r = started; r.status == 202 && r.body["steps"].size() < steps;
               r = rig.daxd().Get(job + "?wait=0"))
            std::this_thread::yield();
        }
        rig.KillAndRestart();
        kill = false;
        continue;
      }
      const Reply r = rig.daxd().Post("/v1/registers/emu/receipts?wait=60", body, key);
      const std::string state = r.body.value("state", "");
      if (state == "done") break;
      if (r.status == 202 || r.status == 0) continue;
      if (state == "failed") {
        key = "chaos-" + std::to_string(i) + "-" + std::to_string(++attempt);
      } else if (state == "uncertain") {
        ASSERT_FALSE(pairing.right) << "seed " << seed << " receipt " << i << ": " << r.raw;
        ++uncertain;
        const Reply resolved = rig.ResolveFromTape(ClosedMarker(i));
        const std::string now = resolved.body.value("state", "");
        ASSERT_TRUE(now == "done" || now == "failed") << resolved.raw;
      } else if (r.status == 423) {
        // Blocked by an uncertain job of a killed service: the operator's turn.
        rig.ResolveFromTape(ClosedMarker(i));
      } else {
        FAIL() << "seed " << seed << " receipt " << i << ": " << r.raw;
      }
    }
  }
  const std::string tape = rig.Tape();
  for (int i = 0; i < receipts; ++i)
    EXPECT_EQ(Count(tape, ClosedMarker(i)), 1u) << "seed " << seed << " receipt " << i;
  // The worker's own word, once a restarted one has looked at its register.
  json reg;
  do {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    reg = rig.daxd().Get("/v1/registers").body["registers"][0];
  } while (!reg.value("answers", false));
  if (pairing.right) {
    EXPECT_TRUE(reg["profile_contradiction"].is_null()) << reg;
  } else if (std::string(pairing.profile) == "daxemu") {
    EXPECT_TRUE(reg["profile_contradiction"].is_string()) << reg;
    EXPECT_EQ(reg["profile"], "unknown") << reg;
    EXPECT_NE(
        rig.daxd().Get("/metrics").raw.find("daxd_register_profile_in_use{register=\"emu\"} 0"),
        std::string::npos);
  }
  std::cout << "seed " << seed << ": " << uncertain << " uncertain, resolved from the tape"
            << std::endl;
}

// A wrong profile not yet found out, and a receipt its worker left open: the
// bit says none is open, the register refuses every new one. The refusal
// itself gives the profile away, and the receipt is cancelled once.
TEST(DaxdProfiles, AReceiptLeftOpenUnderAWrongProfileIsCancelledAndTheProfileDropped) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"),
                    {"--model", "shuffled", "--fault", "late=1@10", "--late-ms", "4000"});
  const json config = {
      {"listen", "127.0.0.1:0"},
      {"journal", dir.File("journal.sqlite")},
      {"registers",
       {Register(emulator, {{"answer_ms", 10000}, {"profile", ProfilePath("daxemu")}})}}};
  WriteFile(dir.File("daxd.conf"), config.dump());
  auto daxd = std::make_unique<Daxd>(std::vector<std::string>{"--config", dir.File("daxd.conf")});
  ASSERT_EQ(daxd->Post("/v1/registers/emu/shift/open", json::object(), "open").status, 201);
  const Reply started = daxd->Post("/v1/registers/emu/receipts?wait=0", Receipt(), "left-open");
  ASSERT_EQ(started.status, 202) << started.raw;
  const std::string job = "/v1/jobs/" + std::to_string(started.body["job"].get<int64_t>());
  // Killed while the start's answer is held back: the register has it.
  ASSERT_TRUE(WaitFor([&] {
    const Reply r = daxd->Get(job + "?wait=0");
    for (const json& s : r.body["steps"])
      if (s["method"] == "StartReceipt" && s["state"] == "sent") return true;
    return false;
  }));
  ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(dir.File("tape.txt")), "ПРОДАЖА") > 0; }));
  daxd->Kill();
  daxd = std::make_unique<Daxd>(std::vector<std::string>{"--config", dir.File("daxd.conf")});
  const Reply done = daxd->Get(job + "?wait=60");
  EXPECT_EQ(done.body["state"], "done") << done.raw;
  const std::string tape = ReadFile(dir.File("tape.txt"));
  EXPECT_EQ(Count(tape, "ЧЕК АННУЛИРОВАН"), 1u) << tape;
  EXPECT_EQ(Count(tape, "СДАЧА"), 1u) << tape;
  const json reg = daxd->Get("/v1/registers").body["registers"][0];
  EXPECT_TRUE(reg["profile_contradiction"].is_string()) << reg;
  EXPECT_EQ(daxd->Post("/v1/registers/emu/receipts", Receipt(), "next").body["state"], "done");
}

INSTANTIATE_TEST_SUITE_P(
    ModelsAndProfiles, DaxdProfiles,
    ::testing::Values(Pairing{"counts-at-close", "counts-at-close", true},
                      Pairing{"shuffled", "shuffled", true}, Pairing{"standard", "unknown", false},
                      Pairing{"counts-at-close", "unknown", false},
                      Pairing{"shuffled", "unknown", false}, Pairing{"shuffled", "daxemu", false},
                      Pairing{"standard", "counts-at-close", false},
                      Pairing{"standard", "daxemu", true, 9600}),
    [](const ::testing::TestParamInfo<Pairing>& info) {
      std::string name = std::string(info.param.model) + "_with_" + info.param.profile +
                         (info.param.baud > 0 ? "_at_" + std::to_string(info.param.baud) : "");
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
}  // namespace dax::service::test
