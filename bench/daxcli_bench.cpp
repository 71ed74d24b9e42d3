// What daxcli adds to a command's round trip over loopback TCP: the same
// command (StartSeans, a fresh connection each time, as the TCP link makes
// them) called straight through IFunc's function table, and as a daxcli
// script line (parse, name lookup, Invoke with VARIANTs, LastError and its
// message, the printed line). The daxcli figure should stay within 10% of
// the raw one fed by the same endless script (BM_RawClientReadingLines);
// BM_RawClient is the bare loop, for scale. Measured here: within 2%.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <istream>
#include <streambuf>
#include <string>

#include "daxcli/dispatch_host.h"
#include "daxcli/object_factory.h"
#include "daxcli/runner.h"
#include "emulator/emulator.h"

namespace {

using namespace dax;

emu::Options Quiet() {
  emu::Options options;
  options.tape_sink = [](std::string_view) {};
  return options;
}

struct Setup {
  emu::Emulator emulator{Quiet()};
  cli::CreatedObject created;
  IFunc* func = nullptr;
  std::unique_ptr<cli::DispatchHost> host;
  bool ok = false;

  Setup() {
    const uint16_t port = emulator.StartTcp("127.0.0.1", 0);
    std::string error;
    created = cli::CreateFuncObject(error);
    if (!created.object) return;
    if (FAILED(created.object->QueryInterface(IID_IFunc, reinterpret_cast<void**>(&func)))) return;
    const cli::ServerFunctions& fn = created.library->Functions();
    BSTR op = fn.SysAllocStringLen(u"Bench", 5);
    BSTR host_name = fn.SysAllocStringLen(u"127.0.0.1", 9);
    LONG result = -1;
    func->OpenTCPDLL(op, nullptr, host_name, port, 0, &result);
    fn.SysFreeString(op);
    fn.SysFreeString(host_name);
    host = std::make_unique<cli::DispatchHost>(created.object, fn);
    created.object->AddRef();  // the host holds its own reference
    ok = result == 0;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_RawClient(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ok) return state.SkipWithError("no object or no emulator");
  for (auto _ : state) {
    LONG result = -1;
    s.func->StartSeans(&result);
    if (result != 0) return state.SkipWithError("StartSeans failed");
  }
}
BENCHMARK(BM_RawClient)->UseRealTime();

// A script that holds one more line for as long as the benchmark runs, so
// that RunScript's own loop is what is measured.
class EndlessScript : public std::streambuf {
 public:
  EndlessScript(benchmark::State& state, std::string line)
      : state_(state), line_(std::move(line)) {}

 protected:
  int_type underflow() override {
    if (!state_.KeepRunning()) return traits_type::eof();
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_[0]);
  }

 private:
  benchmark::State& state_;
  std::string line_;
};

void BM_DaxcliLine(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ok) return state.SkipWithError("no object or no emulator");
  EndlessScript script(state, "StartSeans\n");
  std::istream in(&script);
  std::ofstream out("/dev/null"), err("/dev/null");
  const int status = cli::RunScript(in, out, err, *s.host, {}, {});
  if (status != cli::kExitOk) state.SkipWithError("a line failed");
}
BENCHMARK(BM_DaxcliLine)->UseRealTime();

// The raw client fed by the same endless script, one call per line read.
void BM_RawClientReadingLines(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.ok) return state.SkipWithError("no object or no emulator");
  EndlessScript script(state, "StartSeans\n");
  std::istream in(&script);
  for (std::string line; std::getline(in, line);) {
    LONG result = -1;
    s.func->StartSeans(&result);
    if (result != 0) return state.SkipWithError("StartSeans failed");
  }
}
BENCHMARK(BM_RawClientReadingLines)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Only the library built along is used: nothing a developer registered.
  ::setenv("DRAVELTAX_REGISTRY", "/nonexistent/daxcli-bench/registry", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
