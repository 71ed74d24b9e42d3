// A support engineer's tools as they run: a sales day recorded with daxcli
// against a misbehaving daxemu, played back with daxemu --replay, and decoded
// from its capture with the Wireshark dissector under tshark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/trace_records.h"
#include "daxcli/emulator_process.h"
#include "support/programs.h"
#include "support/test_support.h"

#if __has_include("daxcli/daxcli_path.h") && __has_include("wireshark/wireshark_paths.h")
#include "daxcli/daxcli_path.h"
#include "emulator/daxemu_path.h"
#include "wireshark/wireshark_paths.h"

namespace {

// The faults the register shows during the recorded day: a broken sum on the
// first item, a resend asked for on the X report, a cut answer on the total,
// noise before a tender's answer and a late answer at the close.
const std::vector<std::string> kFaults = {"--fault", "corrupt@11", "--fault",   "status4@30",
                                          "--fault", "hangup@12",  "--fault",   "garbage@13",
                                          "--fault", "late@14",    "--late-ms", "150"};

using dax::test::Lines;
using dax::test::Ran;
using dax::test::ReadFile;

// The directory for the whole suite: scripts, traces, outputs.
std::string& Dir() {
  static std::string dir;
  return dir;
}

Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env = {}) {
  // A registry and a home of the test's own; nothing of the developer's is used.
  std::vector<std::string> env = dax::test::ChildEnvironment(
      {"DRAVELTAX_REGISTRY=" + Dir() + "/registry", "HOME=" + Dir(), "LC_ALL=C.UTF-8"},
      {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"});
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return dax::test::RunProgram(program, args, env);
}

// daxemu with its standard error kept in a file, for the divergences.
struct Register {
  std::unique_ptr<dax::cli::EmulatorProcess> process;
  std::string err_path;
  std::string Stop() {
    process->Stop();
    return ReadFile(err_path);
  }
};

Register StartRegister(const std::vector<std::string>& options) {
  Register reg;
  reg.err_path = Dir() + "/daxemu.err";
  std::string command = "exec '" DAX_DAXEMU_PATH "' --tcp 127.0.0.1:0";
  for (const std::string& o : options) command += " '" + o + "'";
  command += " 2>'" + reg.err_path + "'";
  std::string error;
  reg.process = dax::cli::EmulatorProcess::Start("/bin/sh", {"-c", command}, false, error);
  EXPECT_NE(reg.process, nullptr) << error;
  return reg;
}

// The example sales day, pointed at a register on this port.
std::string SalesDay(int port, const std::string& from = "", const std::string& to = "") {
  std::string text = ReadFile(DAX_SOURCE_DIR "/examples/sales-day");
  EXPECT_FALSE(text.empty());
  auto replace = [&](const std::string& a, const std::string& b) {
    for (size_t at = text.find(a); at != std::string::npos; at = text.find(a, at + b.size()))
      text.replace(at, a.size(), b);
  };
  replace("EMU_HOST", "\"127.0.0.1\"");
  replace("EMU_PORT", std::to_string(port));
  if (!from.empty()) replace(from, to);
  const std::string path = Dir() + "/sales-day";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

class FieldDiagnostics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/dax-field-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    Dir() = dir;
    trace_ = Dir() + "/shop.trace";
    Register reg = StartRegister(kFaults);
    ASSERT_NE(reg.process, nullptr);
    port_ = reg.process->Endpoints().port;
    const Ran day = RunProgram(DAX_DAXCLI_PATH, {"--json", "--record", trace_, SalesDay(port_)});
    reg.Stop();
    ASSERT_EQ(day.status, 0) << day.err;
    recorded_ = day.out;
  }
  static void TearDownTestSuite() {
    for (const char* name : {"/sales-day", "/shop.trace", "/replayed.trace", "/shop.pcap",
                             "/daxemu.err", "/registry", "/registry.lock"})
      std::remove((Dir() + name).c_str());
    ::rmdir(Dir().c_str());
  }

  static std::string trace_;
  static std::string recorded_;  // daxcli's JSON lines of the recorded day
  static int port_;
};

std::string FieldDiagnostics::trace_;
std::string FieldDiagnostics::recorded_;
int FieldDiagnostics::port_ = 0;

TEST_F(FieldDiagnostics, ReplayedRegisterGivesTheSameResultsPerCall) {
  ASSERT_FALSE(recorded_.empty());
  for (const bool faults : {true, false}) {
    SCOPED_TRACE(faults ? "with the recorded faults" : "without them");
    std::vector<std::string> options = {"--replay", trace_};
    if (faults) options.push_back("--replay-faults");
    Register reg = StartRegister(options);
    ASSERT_NE(reg.process, nullptr);
    // A client that cannot be changed records through its environment.
    const std::string again = Dir() + "/replayed.trace";
    std::remove(again.c_str());
    const Ran day = RunProgram(DAX_DAXCLI_PATH, {"--json", SalesDay(reg.process->Endpoints().port)},
                               {"DRAVELTAX_TRACE_FILE=" + again});
    const std::string err = reg.Stop();
    ASSERT_EQ(day.status, 0) << day.err;
    EXPECT_EQ(day.out, recorded_);
    EXPECT_NE(err.find("replay: 0 divergence(s), 0 recorded step(s) not played"), std::string::npos)
        << err;

    // The same calls with the same results in the new trace.
    std::ifstream a(trace_), b(again);
    std::vector<dax::trace::Record> first, second;
    std::string error;
    ASSERT_TRUE(dax::trace::ReadTrace(a, first, error)) << error;
    ASSERT_TRUE(dax::trace::ReadTrace(b, second, error)) << error;
    auto results = [](const std::vector<dax::trace::Record>& records) {
      std::vector<std::string> done;
      for (const auto& r : records)
        if (r.kind == dax::trace::Record::Kind::Done) done.push_back(r.name + " " + r.detail);
      return done;
    };
    EXPECT_EQ(results(second), results(first));
    size_t resends = 0;
    for (const auto& r : second) resends += r.kind == dax::trace::Record::Kind::TcpOpen ? 1 : 0;
    size_t recorded_opens = 0;
    for (const auto& r : first) recorded_opens += r.kind == dax::trace::Record::Kind::TcpOpen;
    // With the faults the driver resends as it did; without, never: the four
    // faults that cost a resend each show in the recorded connections.
    if (faults) {
      EXPECT_EQ(resends, recorded_opens);
    } else {
      EXPECT_EQ(resends + 4, recorded_opens);
    }
  }
}

TEST_F(FieldDiagnostics, AChangedScriptShowsTheDivergence) {
  ASSERT_FALSE(recorded_.empty());
  Register reg = StartRegister({"--replay", trace_, "--replay-faults"});
  ASSERT_NE(reg.process, nullptr);
  const Ran day =
      RunProgram(DAX_DAXCLI_PATH,
                 {"--json", SalesDay(reg.process->Endpoints().port, "12990, 1250", "12990, 2250")});
  const std::string err = reg.Stop();
  ASSERT_EQ(day.status, 0) << day.err;
  EXPECT_NE(err.find(": the request differs from the recorded one (trace line "), std::string::npos)
      << err;
  EXPECT_NE(err.find("1.250"), std::string::npos) << err;
  EXPECT_NE(err.find("| 2.250   <- differs"), std::string::npos) << err;
  EXPECT_NE(err.find("replay: 1 divergence(s), 0 recorded step(s) not played"), std::string::npos)
      << err;
}

std::string FindTshark() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/tshark";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A copy of the dissector installed on this machine (by a package, say) is
// loaded before this build's, which then cannot register its protocol: what
// tshark decodes with is not this build's dissector.
bool Shadowed(const Ran& r) {
  return r.err.find("there cannot be two protocols with the same description") != std::string::npos;
}

TEST_F(FieldDiagnostics, TheDissectorReadsTheCaptureOfTheDay) {
  ASSERT_FALSE(recorded_.empty());
  const std::string tshark = FindTshark();
  if (tshark.empty())
    GTEST_SKIP() << "tshark is not installed, so the dissector is not checked "
                    "(bash scripts/setup.sh installs it)";
  const std::string pcap = Dir() + "/shop.pcap";
  const Ran made = RunProgram(DAX_TRACE2PCAP_PATH, {trace_, pcap});
  ASSERT_EQ(made.status, 0) << made.err;

  // The register's port as the preference; another port leaves the frames
  // to the heuristic, which must find the same (bytes outside frames, such
  // as the drawer's pulse alone on a connection, it leaves alone).
  auto decode = [&](int port) {
    return RunProgram(tshark, {"-X", std::string("lua_script:") + DAX_DISSECTOR_PATH, "-o",
                               "draveltax.port:" + std::to_string(port), "-r", pcap, "-Y",
                               "draveltax.kind", "-T", "fields", "-e", "draveltax.kind"});
  };
  const Ran heuristic = decode(port_ == 1 ? 2 : 1);
  const Ran preferred = decode(port_);
  for (const Ran* r : {&heuristic, &preferred})
    if (Shadowed(*r)) GTEST_SKIP() << "another copy of the dissector is installed:\n" << r->err;
  ASSERT_EQ(heuristic.status, 0) << heuristic.err;
  EXPECT_EQ(heuristic.out, preferred.out);

  const Ran decoded = RunProgram(tshark, {"-X", std::string("lua_script:") + DAX_DISSECTOR_PATH,
                                          "-o", "draveltax.port:" + std::to_string(port_),
                                          "-r", pcap,
                                          "-Y", "draveltax",
                                          "-T", "fields",
                                          "-E", "separator=|",
                                          "-e", "draveltax.kind",
                                          "-e", "draveltax.command",
                                          "-e", "draveltax.field",
                                          "-e", "draveltax.checksum.status",
                                          "-e", "draveltax.message"});
  if (Shadowed(decoded))
    GTEST_SKIP() << "another copy of the dissector is installed:\n" << decoded.err;
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.err.find("Lua"), std::string::npos) << decoded.err;

  std::map<std::string, int> verdicts;
  std::vector<std::string> requests;
  int answers = 0;
  bool item = false, status4 = false;
  for (const std::string& row : Lines(decoded.out)) {
    std::vector<std::string> cols;
    std::istringstream in(row);
    for (std::string c; std::getline(in, c, '|');) cols.push_back(c);
    cols.resize(5);
    std::istringstream kinds(cols[3]);
    for (std::string v; std::getline(kinds, v, ',');) ++verdicts[v];
    if (cols[0] == "request") requests.push_back(cols[1]);
    if (cols[0] == "answer") ++answers;
    if (cols[0] == "request" && cols[1] == "ItemReceipt, ItemReceiptPlus" &&
        cols[2] == "Хлеб ржаной,4601234567890,45.90,2.000,шт,00,")
      item = true;
    if (cols[0] == "answer" && cols[1] == "XReport" && cols[4] == "Ошибка контрольной суммы.")
      status4 = true;
  }
  EXPECT_TRUE(item) << decoded.out;
  EXPECT_TRUE(status4) << "the status and its message in an answer\n" << decoded.out;
  ASSERT_FALSE(requests.empty()) << decoded.out;
  EXPECT_EQ(requests.front(), "StartSeans");
  EXPECT_NE(std::find(requests.begin(), requests.end(), "SetHeader"), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), "PrintFiscalSlip"), requests.end());

  // Every frame of the trace is decoded: requests as they went out, answers
  // that came whole; the broken sum is the only wrong one (the noise before
  // an answer is shown apart, and the answer after it is whole).
  std::ifstream in(trace_);
  std::vector<dax::trace::Record> records;
  std::string error;
  ASSERT_TRUE(dax::trace::ReadTrace(in, records, error)) << error;
  size_t frames_out = 0, frames_in = 0;
  for (const auto& r : records) {
    const bool frame =
        r.bytes.find('\x02') != std::string::npos && r.bytes.find('\x03') != std::string::npos;
    if (r.kind == dax::trace::Record::Kind::Out && frame) ++frames_out;
    if (r.kind == dax::trace::Record::Kind::In && frame) ++frames_in;
  }
  EXPECT_EQ(requests.size(), frames_out);
  EXPECT_EQ(static_cast<size_t>(answers), frames_in);
  EXPECT_EQ(verdicts["incorrect"], 1) << decoded.out;
  EXPECT_EQ(verdicts["correct"] + verdicts["incorrect"], static_cast<int>(frames_out + frames_in));
}

// A till with a data-transfer password: it is in no file of the chain, and the
// dissector does not judge a sum it cannot see.
TEST_F(FieldDiagnostics, ThePasswordIsInNoTraceCaptureOrDecoding) {
  const std::string tshark = FindTshark();
  Register reg = StartRegister({"--password", "Pw9z"});
  ASSERT_NE(reg.process, nullptr);
  const int port = reg.process->Endpoints().port;
  const std::string script = Dir() + "/secret-day";
  std::ofstream(script, std::ios::binary)
      << "OpenTCPDLL \"Иванова\", \"Pw9z\", \"127.0.0.1\", " << port
      << ", 0\nStartSeans\nSetPassWord \"Nx5y\"\nXReport\n";
  const std::string trace = Dir() + "/secret.trace", pcap = Dir() + "/secret.pcap";
  const Ran day = RunProgram(DAX_DAXCLI_PATH, {"--json", "--record", trace, script});
  reg.Stop();
  ASSERT_EQ(day.status, 0) << day.err;
  EXPECT_EQ(Lines(day.out).back(), R"({"call":"XReport","hr":0,"ret":0,"out":[]})");
  ASSERT_EQ(RunProgram(DAX_TRACE2PCAP_PATH, {trace, pcap}).status, 0);
  std::vector<std::string> outputs = {ReadFile(trace), ReadFile(pcap)};
  if (!tshark.empty()) {
    const Ran decoded = RunProgram(
        tshark, {"-X", std::string("lua_script:") + DAX_DISSECTOR_PATH, "-o",
                 "draveltax.port:" + std::to_string(port), "-r", pcap, "-V", "-Y", "draveltax"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_NE(decoded.out.find("Password: (4 bytes, not shown)"), std::string::npos);
    EXPECT_NE(decoded.out.find("Checksum status: masked"), std::string::npos);
    EXPECT_EQ(decoded.out.find("Checksum status: incorrect"), std::string::npos) << decoded.out;
    outputs.push_back(decoded.out);
  }
  for (const std::string& text : outputs)
    for (const char* secret : {"Pw9z", "Nx5y", "50 77 39 7A"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  for (const char* name : {"/secret-day", "/secret.trace", "/secret.pcap"})
    std::remove((Dir() + name).c_str());
}

}  // namespace

#endif
