// Receipts per second and the median latency of one receipt: sent by direct
// library calls, and through daxd over HTTP, against the same emulator in
// the same run. daxd's journal goes to DAXD_BENCH_DIR (default the system's
// temporary directory), since its synchronous writes are part of the cost;
// DAXD_BENCH_BAUD paces the emulator's line as a UART at that speed.
//   daxd_bench [RECEIPTS]
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/func.h"
#include "daxd_bench_paths.h"
#include "emulator/emulator.h"
#include "link/tcp_timeouts.h"
#include "method_table.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Stats {
  double per_second = 0;
  double median_ms = 0;
};

Stats Summarize(std::vector<double> ms, double total_s) {
  std::sort(ms.begin(), ms.end());
  return {ms.size() / total_s, ms[ms.size() / 2]};
}

class Text {
 public:
  explicit Text(const std::string& utf8) {
    const std::u16string t = dax::service::FromUtf8(utf8).value_or(u"");
    b_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(t.data()), static_cast<UINT>(t.size()));
  }
  ~Text() { SysFreeString(b_); }
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// The receipt as a point of sale would send it itself: the same steps daxd
// takes, without the counters it reads first.
Stats Direct(int port, int receipts) {
  dax::TFunc f;
  LONG r = 0;
  DaxSetTcpTimeouts(1000, 5000);
  f.OpenTCPDLL(Text("Кассир"), Text(""), Text("127.0.0.1"), port, 0, &r);
  f.StartSeans(&r);
  std::vector<double> ms;
  const auto start = Clock::now();
  for (int i = 0; i < receipts; ++i) {
    const auto t0 = Clock::now();
    f.StartReceipt(0, 1, Text(""), Text(""), Text(""), &r);
    f.ItemReceipt(Text("Хлеб"), Text("460123"), Text("шт"), Text("1"), 4590, 2000, 1, &r);
    f.TotalReceipt(&r);
    f.TenderReceipt(0, 20000, Text(""), &r);
    f.CloseReceipt(&r);
    if (r != 0) std::fprintf(stderr, "direct receipt %d: %d\n", i, static_cast<int>(r));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  f.CloseDLL(&r);
  return Summarize(ms, total);
}

Stats ThroughDaxd(int http_port, int receipts, int round) {
  httplib::Client client("127.0.0.1", http_port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const json body = {{"doc_type", 0},
                     {"copies", 1},
                     {"items",
                      {{{"name", "Хлеб"},
                        {"code", "460123"},
                        {"unit", "шт"},
                        {"section", "1"},
                        {"price", 4590},
                        {"quantity", 2000},
                        {"type", 1}}}},
                     {"payments", {{{"type", 0}, {"amount", 20000}, {"card", ""}}}}};
  const std::string text = body.dump();
  std::vector<double> ms;
  const auto start = Clock::now();
  for (int i = 0; i < receipts; ++i) {
    const auto t0 = Clock::now();
    auto res = client.Post(
        "/v1/registers/emu/receipts",
        {{"Idempotency-Key", "bench-" + std::to_string(round) + "-" + std::to_string(i)}}, text,
        "application/json");
    // A new job that ended is 201; its state says how.
    if (!res || res->status != 201 || res->body.find("\"state\":\"done\"") == std::string::npos)
      std::fprintf(stderr, "daxd receipt %d: %d\n", i, res ? res->status : -1);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  return Summarize(ms, total);
}

}  // namespace

int main(int argc, char** argv) {
  const int receipts = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const char* dir_env = std::getenv("DAXD_BENCH_DIR");
  const std::filesystem::path dir =
      std::filesystem::path(dir_env != nullptr ? dir_env : std::filesystem::temp_directory_path()) /
      ("daxd-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  dax::emu::Options options;
  options.tape_limit = 1u << 20;
  // A real line's pace, where what daxd adds in exchanges shows as time.
  if (const char* baud = std::getenv("DAXD_BENCH_BAUD")) options.line_baud = std::atoi(baud);
  dax::emu::Emulator emulator(std::move(options));
  const int port = emulator.StartTcp("127.0.0.1", 0);

  // daxd as it runs in a shop: its own process, its journal on disk.
  int out[2];
  if (::pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string journal = (dir / "journal.sqlite").string();
  const std::string reg = "emu=tcp:127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {DAXD_BENCH_DAXD, "--listen",  "127.0.0.1:0",
                                   "--register",    reg,         "--journal",
                                   journal,         "--profile", DAXD_BENCH_PROFILE};
  std::vector<char*> argv_daxd;
  for (std::string& a : args) argv_daxd.push_back(a.data());
  argv_daxd.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, DAXD_BENCH_DAXD, &actions, nullptr, argv_daxd.data(), environ) != 0)
    return 1;
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const int http_port = line.rfind("http 127.0.0.1:", 0) == 0 ? std::atoi(line.c_str() + 15) : 0;
  if (http_port == 0) return 1;

  // The shift, and a few receipts each way to warm up.
  httplib::Client client("127.0.0.1", http_port);
  client.Post("/v1/registers/emu/shift/open", {{"Idempotency-Key", "bench-open"}}, "{}",
              "application/json");
  Direct(port, 10);
  // Alternate rounds, so that neither way gets a quieter machine.
  std::vector<Stats> direct, served;
  for (int round = 0; round < 3; ++round) {
    direct.push_back(Direct(port, receipts / 3));
    served.push_back(ThroughDaxd(http_port, receipts / 3, round));
  }
  // Every receipt of both ways printed, once: the shift, the warm-up, the rounds.
  const int expected = 1 + 10 + 3 * 2 * (receipts / 3);
  const int printed = emulator.State().document_number;
  if (printed != expected) {
    std::fprintf(stderr, "the register printed %d documents, not %d\n", printed, expected);
    return 1;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  auto median_of = [](std::vector<Stats> v, auto field) {
    std::vector<double> x;
    for (const Stats& s : v) x.push_back(s.*field);
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
  };
  const double d_ms = median_of(direct, &Stats::median_ms);
  const double s_ms = median_of(served, &Stats::median_ms);
  std::printf("receipts per round %d, 3 rounds, journal in %s\n", receipts / 3,
              dir.parent_path().c_str());
  std::printf("direct library calls: %8.1f receipts/s, median %.3f ms\n",
              median_of(direct, &Stats::per_second), d_ms);
  std::printf("through daxd:         %8.1f receipts/s, median %.3f ms\n",
              median_of(served, &Stats::per_second), s_ms);
  std::printf("daxd adds %.1f%% at the median\n", (s_ms - d_ms) / d_ms * 100);
  return 0;
}
