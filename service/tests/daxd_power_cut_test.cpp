// Power cuts: daxd's journal on a file layer that, at one write or sync,
// stops every daxd process at once and leaves on disk only what a disk could
// have kept. After a restart on those files every job sent under a key ends
// done or certainly not printed, prints at most once, and is never reported
// printed when the tape lacks it.
//   DAXD_POWER_CUT_MODES     what the disk keeps in the sweep: drop,torn,reorder
//                            (default: each point in one of them, in turn)
//   DAXD_POWER_CUT_RECEIPTS  receipts under random cuts (default 30)
//   DAXD_POWER_CUT_ONE_IN    a cut at each write or sync with chance 1/N (default 60)
//   DAXD_POWER_CUT_SEED      repeats a run (default: random, printed)
#include <iostream>
#include <map>
#include <random>
#include <regex>

#include "daxd_fixture.h"
#include "power_cut_paths.h"
#include "power_cut_vfs.h"

namespace dax::service::test {
namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

uint64_t Seed() {
  static const uint64_t seed = std::getenv("DAXD_POWER_CUT_SEED") != nullptr
                                   ? EnvNumber("DAXD_POWER_CUT_SEED", 0)
                                   : std::random_device{}();
  return seed;
}

// The documents on the tape, each as its text.
std::vector<std::string> Documents(const std::string& tape) {
  std::vector<std::string> docs;
  std::string doc;
  for (const std::string& line : ::dax::test::Lines(tape)) {
    if (line.rfind("- - - -", 0) == 0) {
      docs.push_back(doc);
      doc.clear();
    } else {
      doc += line + "\n";
    }
  }
  if (doc.find_first_not_of(" \n") != std::string::npos) docs.push_back(doc);
  return docs;
}

std::string Money(int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "=%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return text;
}

// The numbers of the closed receipts of this total on the tape.
std::vector<int> ClosedReceipts(const std::string& tape, int64_t total) {
  static const std::regex number("ЧЕК ([0-9]+)\n");
  std::vector<int> numbers;
  for (const std::string& doc : Documents(tape)) {
    if (doc.find("СДАЧА") == std::string::npos || doc.find("ПРОДАЖА") == std::string::npos ||
        doc.find("АННУЛИРОВАН") != std::string::npos)
      continue;
    std::smatch m;
    const size_t at = doc.find("\nИТОГ ");
    if (at == std::string::npos) continue;
    const std::string line = doc.substr(at + 1, doc.find('\n', at + 1) - at - 1);
    if (line.size() < Money(total).size() ||
        line.compare(line.size() - Money(total).size(), std::string::npos, Money(total)) != 0)
      continue;
    numbers.push_back(std::regex_search(doc, m, number) ? std::stoi(m[1]) : -1);
  }
  return numbers;
}

// daxd under the file layer against daxemu, restarted on what the disk kept
// after each cut.
class PowerRig {
 public:
  PowerRig() : power_(dir_.File("power")) {
    emulator_ = std::make_unique<Emulator>(dir_.File("tape.txt"));
    const json config = {{"listen", "127.0.0.1:0"},
                         {"journal", dir_.File("journal.sqlite")},
                         {"registers", {Register(*emulator_, {{"answer_ms", 300}})}}};
    WriteFile(dir_.File("daxd.conf"), config.dump());
    Start();
  }
  PowerCut& power() { return power_; }
  std::string Tape() { return ReadFile(dir_.File("tape.txt")); }
  int restarts = 0;

  // Sends the job under its key until its outcome is final, through any
  // number of cuts.
  json Settle(const std::string& route, const json& body, const std::string& key) {
    for (int tries = 0;; ++tries) {
      if (tries > 200) throw std::runtime_error("no outcome for " + key);
      const Reply r = daxd_->Post("/v1/registers/emu/" + route + "?wait=30", body, key);
      if (r.status == 0) {
        Recover();
        continue;
      }
      if (r.status == 202) continue;
      if (!r.body.is_object() || !r.body.contains("state"))
        throw std::runtime_error("no job for " + key + ": " + r.raw);
      return r.body;
    }
  }
  // The operator's word on an uncertain job, once it has read the tape.
  json Resolve(int64_t job, bool printed) {
    for (;;) {
      const Reply r = daxd_->Post(
          "/v1/registers/emu/resolve",
          {{"outcome", printed ? "printed" : "not_printed"}, {"job", job}, {"note", "the tape"}});
      if (r.status == 0) {
        Recover();
        continue;
      }
      if (r.status == 409) return Job(job);  // resolved before a cut
      return r.body;
    }
  }
  json Job(int64_t id) {
    for (;;) {
      const Reply r = daxd_->Get("/v1/jobs/" + std::to_string(id) + "?wait=30");
      if (r.status == 0) {
        Recover();
        continue;
      }
      if (r.status != 202) return r.body;
    }
  }

 private:
  // A random cut may fall while daxd starts: then it starts again.
  void Start() {
    for (;;) {
      try {
        daxd_ = std::make_unique<Daxd>(
            std::vector<std::string>{"--config", dir_.File("daxd.conf")},
            std::vector<std::string>{std::string(kPowerCutEnv) + "=" + dir_.File("power")},
            DAXD_POWER_CUT_DAXD);
        return;
      } catch (const std::runtime_error& e) {
        WaitForTheCut(e.what());
        PowerOnAgain();
      }
    }
  }
  // No answer: a connection lost, which a client simply tries again, or a
  // cut, after which daxd starts again on what the disk kept.
  void Recover() {
    if (power_.On() && !daxd_->process().WaitExit(0ms)) return;
    Restart();
  }
  // Only a cut may have taken the service.
  void Restart() {
    const std::optional<int> status = daxd_->process().WaitExit(0ms);
    WaitForTheCut("exit status " + (status ? std::to_string(*status) : "none: it runs") + ", " +
                  daxd_->process().Output());
    daxd_.reset();
    PowerOnAgain();
    Start();
  }
  void WaitForTheCut(const std::string& output) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!power_.Off()) {
      if (std::chrono::steady_clock::now() >= until)
        throw std::runtime_error("daxd is gone without a cut: " + output);
      std::this_thread::yield();
    }
  }
  void PowerOnAgain() {
    if (!power_.WaitAllGone(30s)) throw std::runtime_error("daxd outlived the power cut");
    power_.PowerOn();
    ++restarts;
  }

  TempDir dir_;
  PowerCut power_;
  std::unique_ptr<Emulator> emulator_;
  std::unique_ptr<Daxd> daxd_;
};

// One job under test: where it goes and what the tape must then show.
struct Kind {
  const char* name;
  const char* route;
  json body;
  bool may_be_uncertain;  // free text: a line sent and not answered may have printed
  size_t (*printed)(const std::string& tape);
  // The job after it, which must print once whatever the cut did before.
  const char* next_route;
  json next_body;
  size_t (*next_printed)(const std::string& tape);
};

constexpr int64_t kTotal = 1234;
constexpr const char* kLine = "PRINTED ONCE 7";

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

size_t NextReceipts(const std::string& tape) {
  return ClosedReceipts(tape, 777).size();
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"receipt", "receipts", Receipt(kTotal, 1000, 2000), false,
       [](const std::string& tape) { return ClosedReceipts(tape, kTotal).size(); }, "receipts",
       Receipt(777, 1000, 1000), NextReceipts},
      {"shift_close", "shift/close", json::object(), false,
       [](const std::string& tape) { return Count(tape, "ОТЧЕТ С ГАШЕНИЕМ"); }, "shift/open",
       json::object(),
       // the shift opened before the close, and this one
       [](const std::string& tape) { return Count(tape, "ОТКРЫТИЕ СМЕНЫ") - 1; }},
      {"text",
       "text",
       {{"lines", {kLine}}},
       true,
       [](const std::string& tape) { return Count(tape, std::string(kLine) + "\n"); },
       "receipts",
       Receipt(777, 1000, 1000),
       NextReceipts},
  };
  return kinds;
}

// What the tape must show for an outcome: printed once when done, not at all
// when failed, at most once when left to the operator.
void ExpectTapeAgrees(const Kind& kind, const json& outcome, const std::string& tape,
                      const std::string& where) {
  const std::string state = outcome.value("state", "");
  const size_t printed = kind.printed(tape);
  // A frame sent while the register printed free text is on the tape as a
  // line of hex digits.
  for (const std::string& line : ::dax::test::Lines(tape))
    EXPECT_FALSE(line.size() >= 8 &&
                 line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
        << where << line;
  if (state == "done") {
    EXPECT_EQ(printed, 1u) << where << outcome << "\n" << tape;
  } else if (state == "failed") {
    EXPECT_EQ(printed, 0u) << where << outcome << "\n" << tape;
  } else {
    EXPECT_TRUE(state == "uncertain" && kind.may_be_uncertain) << where << outcome;
    EXPECT_LE(printed, 1u) << where << "\n" << tape;
  }
}

std::vector<CutMode> SweepModes() {
  const char* v = std::getenv("DAXD_POWER_CUT_MODES");
  std::vector<CutMode> modes;
  const std::string text = v != nullptr ? v : "";
  for (CutMode m : {CutMode::Drop, CutMode::Torn, CutMode::Reorder})
    if (text.find(CutModeName(m)) != std::string::npos) modes.push_back(m);
  return modes;
}

// Opens the shift, then runs the job; a cut armed at `point` (counted from
// the job's start, 0: none) falls inside it or, past its end, in the job
// after it. Returns the points the job took.
struct Run {
  uint64_t points = 0;  // the job's writes and syncs
  std::string state;    // as first told, before any operator
};

Run RunWithCut(const Kind& kind, uint64_t point, CutMode mode, const std::string& where) {
  PowerRig rig;
  const json open = rig.Settle("shift/open", json::object(), "open");
  EXPECT_EQ(open["state"], "done") << open;
  const uint64_t start = rig.power().Points();
  if (point > 0) rig.power().CutAt(start + point, mode, Seed() + point);
  json outcome = rig.Settle(kind.route, kind.body, "the-job");
  const Run run{rig.power().Points() - start, outcome.value("state", "")};
  if (run.state == "uncertain") {
    // The operator reads the tape, as the service asks, and says what it shows.
    ExpectTapeAgrees(kind, outcome, rig.Tape(), where);
    outcome = rig.Resolve(outcome["job"], kind.printed(rig.Tape()) == 1);
  }
  // The job after it: the journal still works, and a later cut loses
  // nothing of an outcome already told.
  const json after = rig.Settle(kind.next_route, kind.next_body, "after");
  if (point > 0) {
    EXPECT_EQ(rig.power().Cuts(), 1u) << where;
    EXPECT_EQ(rig.power().CutPoint(), start + point) << where;
  }
  const std::string tape = rig.Tape();
  ExpectTapeAgrees(kind, outcome, tape, where);
  EXPECT_EQ(after["state"], "done") << where << after;
  EXPECT_EQ(kind.next_printed(tape), 1u) << where << tape;
  // The journal says what the client was told, however often it asks.
  const json again = rig.Settle(kind.route, kind.body, "the-job");
  EXPECT_EQ(again["state"], outcome["state"]) << where;
  EXPECT_EQ(again["result"], outcome["result"]) << where;
  EXPECT_EQ(rig.Job(outcome["job"].get<int64_t>())["state"], outcome["state"]) << where;
  if (kind.route == std::string("receipts") && outcome["state"] == "done") {
    EXPECT_EQ(ClosedReceipts(tape, kTotal), std::vector<int>{outcome["result"]["number"]}) << where;
  }
  return run;
}

class DaxdPowerCut : public ::testing::TestWithParam<Kind> {};

// Every write and sync of the job, each cut once, in a fresh journal; the
// points come from a run without a cut, so they follow the journal's pattern.
TEST_P(DaxdPowerCut, EveryWritePointOfTheJob) {
  const Kind& kind = GetParam();
  const uint64_t points = RunWithCut(kind, 0, CutMode::Drop, "dry run: ").points;
  ASSERT_GT(points, 0u);
  const std::vector<CutMode> given = SweepModes();
  std::map<std::string, int> outcomes;
  int tried = 0;
  // One past the last: the cut falls in the job after it.
  for (uint64_t p = 1; p <= points + 1; ++p) {
    std::vector<CutMode> modes = given;
    if (modes.empty()) modes = {static_cast<CutMode>(p % 3)};
    for (CutMode mode : modes) {
      const std::string where = std::string(kind.name) + " point " + std::to_string(p) + "/" +
                                std::to_string(points) + " " + CutModeName(mode) + " seed " +
                                std::to_string(Seed()) + ": ";
      ++outcomes[RunWithCut(kind, p, mode, where).state];
      ++tried;
      if (HasFailure()) return;
    }
  }
  std::cout << kind.name << ": " << points << " write points, " << tried << " cuts, outcomes";
  for (const auto& [state, n] : outcomes) std::cout << " " << state << " " << n;
  std::cout << ", seed " << Seed() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Jobs, DaxdPowerCut, ::testing::ValuesIn(Kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream of receipts, each sent under its key until final, with cuts at
// random writes and syncs; what the disk keeps is drawn each time.
TEST(DaxdPowerCutStream, ReceiptsPrintOnceThroughRandomCuts) {
  const int receipts =
      static_cast<int>(std::max<uint64_t>(1, EnvNumber("DAXD_POWER_CUT_RECEIPTS", 30)));
  const uint64_t one_in = std::max<uint64_t>(2, EnvNumber("DAXD_POWER_CUT_ONE_IN", 60));
  std::cout << "seed " << Seed() << " receipts " << receipts << " one in " << one_in << std::endl;
  RecordProperty("seed", std::to_string(Seed()));
  PowerRig rig;
  const json open = rig.Settle("shift/open", json::object(), "open");
  ASSERT_EQ(open["state"], "done") << open;
  rig.power().CutAtRandom(one_in, Seed());

  struct Told {
    std::string key;
    json body, outcome;
  };
  std::vector<Told> told;
  int failed = 0;
  for (int i = 0; i < receipts; ++i) {
    const json body = Receipt(1000 + i, 1000, 1000 + i + 500);
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 20) << "seed " << Seed() << " receipt " << i;
      const std::string key = "r" + std::to_string(i) + "-" + std::to_string(attempt);
      const json outcome = rig.Settle("receipts", body, key);
      told.push_back({key, body, outcome});
      if (outcome["state"] == "done") break;
      // Certainly not printed: safe to send again under a new key.
      ASSERT_EQ(outcome["state"], "failed") << "seed " << Seed() << " " << outcome;
      ++failed;
    }
  }
  const uint64_t cuts = rig.power().Cuts();
  rig.power().Disarm();
  const std::string tape = rig.Tape();
  for (int i = 0; i < receipts; ++i)
    EXPECT_EQ(ClosedReceipts(tape, 1000 + i).size(), 1u) << "seed " << Seed() << " receipt " << i;
  // Every outcome once told stays what the journal says, and the tape agrees.
  for (const Told& t : told) {
    const json again = rig.Settle("receipts", t.body, t.key);
    EXPECT_EQ(again["state"], t.outcome["state"]) << "seed " << Seed() << " " << t.key;
    EXPECT_EQ(again["result"], t.outcome["result"]) << "seed " << Seed() << " " << t.key;
    if (t.outcome["state"] == "done") {
      EXPECT_EQ(ClosedReceipts(tape, t.body["payments"][0]["amount"].get<int64_t>() - 500),
                std::vector<int>{t.outcome["result"]["number"]})
          << "seed " << Seed() << " " << t.key;
    }
  }
  std::cout << "seed " << Seed() << ": " << receipts << " receipts, " << cuts << " cuts at "
            << rig.power().Points() << " write points, " << rig.restarts << " restarts, " << failed
            << " attempts failed for certain and sent again" << std::endl;
}

}  // namespace
}  // namespace dax::service::test
