// daxcli: a script host for the Func object. Each script line calls one
// method late-bound, as a point-of-sale script would.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "command_line.h"
#include "daxcli/dispatch_host.h"
#include "daxcli/emulator_process.h"
#include "daxcli/library.h"
#include "daxcli/line_editor.h"
#include "daxcli/object_factory.h"
#include "daxcli/runner.h"
#include "platform/utf8.h"

namespace dax::cli {
namespace {

namespace cl = dax::command_line;

// What the command line leaves for Main. The defaults mean "not given": an empty string or port 0
// says that the option was absent, and a script of "-" is standard input. ParseOptions fills it
// once, and Main only reads it after that.
struct Options {
  bool json = false;
  bool trace = false;
  std::string record;
  bool list = false;
  bool emulator = false;
  bool version = false;
  bool stop_on_error = false;
  std::optional<std::pair<int, int>> tcp_timeouts;
  std::string register_lib;
  std::string unregister_lib;
  std::string script = "-";
  std::string tcp_host;  // --tcp: EMU_HOST and EMU_PORT without an emulator of ours
  int tcp_port = 0;
};

// An hour in milliseconds, the upper bound for both waits; the usage message prints it too.
constexpr int kMaxTimeoutMs = 3600000;

// "5000,40000" -> {5000, 40000}; both from 1 ms to an hour.
std::optional<std::pair<int, int>> ParseTimeouts(std::string_view text) {
  // Splits at the first comma, so a second one lands in the answer part: "5000,40000,1" gives
  // "5000" and "40000,1", and the latter is refused.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    // from_chars skips no blanks and takes no plus sign, so "5000, 40000" fails. Comparing end
    // with the end of the text refuses trailing characters such as "5000ms"; an empty part or a
    // number too large for int comes back in ec.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < 1 || value > kMaxTimeoutMs) return std::nullopt;
    return value;
  };
  const auto connect = number(text.substr(0, comma));
  const auto answer = number(text.substr(comma + 1));
  if (!connect || !answer) return std::nullopt;
  return std::pair{*connect, *answer};
}

// "HOST:PORT", the port from 1 to 65535; the host is the driver's to resolve.
bool ParseHostPort(const std::string& text, std::string& host, int& port) {
  // The last colon divides the two, so a host may contain colons itself: "::1:9100" gives host
  // "::1" and port 9100. A colon in first place means an empty host and is refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const char* digits = text.c_str() + colon + 1;
  // from_chars writes port before its range is checked, while host is set only on success, so both
  // outputs count only when the result is true.
  const auto [end, ec] = std::from_chars(digits, text.c_str() + text.size(), port);
  if (ec != std::errc() || end != text.c_str() + text.size() || port < 1 || port > 65535)
    return false;
  host = text.substr(0, colon);
  return true;
}

// The options, their help and what each sets: the one table daxcli has.
// Returns the exit status when daxcli is to end at once.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  // The entries bind to fields of o, so cl::Parse fills o as it goes. The two handlers written out
  // here return an empty string when they take the value and the error message when they don't.
  const cl::Option table[] = {
      {"json", 0, "", "one JSON object per call on standard output", cl::Set(o.json)},
      {"trace", 0, "", "every byte sequence on the link to standard error", cl::Set(o.trace)},
      {"stop-on-error", 'e', "", "stop at the first call that fails", cl::Set(o.stop_on_error)},
      {"tcp-timeouts", 0, "CONNECT_MS,ANSWER_MS", "the TCP link's waits (default 5000,40000)",
       [&o](const std::string& v) {
         o.tcp_timeouts = ParseTimeouts(v);
         return o.tcp_timeouts ? std::string()
                               : "--tcp-timeouts wants CONNECT_MS,ANSWER_MS, both from 1 to " +
                                     std::to_string(kMaxTimeoutMs);
       }},
      {"record", 0, "FILE", "the run's trace file (link bytes, connections, calls)",
       cl::Store(o.record)},
      {"list", 0, "", "the methods of the object, from its type information", cl::Set(o.list)},
      {"emulator", 0, "",
       "run against the register emulator; EMU_HOST, EMU_PORT and EMU_SERIAL name its "
       "addresses; its paper tape follows",
       cl::Set(o.emulator)},
      {"tcp", 0, "HOST:PORT",
       "run against a register (or daxemu) listening there; EMU_HOST and EMU_PORT name it",
       [&o](const std::string& v) {
         // A port of at least 1 is what later marks --tcp as given, which is why ParseHostPort
         // must go on refusing port 0.
         return ParseHostPort(v, o.tcp_host, o.tcp_port) ? "" : "--tcp wants HOST:PORT";
       }},
      {"register", 0, "LIB", "run DllRegisterServer of the library LIB", cl::Store(o.register_lib)},
      {"unregister", 0, "LIB", "run DllUnregisterServer of the library LIB",
       cl::Store(o.unregister_lib)},
      {"version", 0, "", "the versions of daxcli and of the library it loads", cl::Set(o.version)},
  };
  const cl::Program program{
      "daxcli", "[SCRIPT | -]",
      "Runs SCRIPT (or standard input) against a DraveltAX.Func object: one method\n"
      "call per line, e.g.  OpenTCPDLL \"Operator\", \"\", EMU_HOST, EMU_PORT, 0",
      table,
      "Exit status: 0 every call succeeded; 1 no object, script, library or\n"
      "emulator; 2 a line that cannot run; 3 a call failed; 4 -e stopped at a\n"
      "failed call."};
  const cl::Parsed parsed = cl::Parse(program, argc, argv);
  if (parsed.exit) return parsed.exit;
  if (parsed.operands.size() > 1) return cl::UsageError(program, "only one script can be run");
  if (!parsed.operands.empty()) o.script = parsed.operands[0];
  // RunRegistration looks at register_lib first and would silently ignore the other, so the pair
  // is refused here.
  if (!o.register_lib.empty() && !o.unregister_lib.empty())
    return cl::UsageError(program, "--register and --unregister exclude each other");
  // Both options set EMU_HOST and EMU_PORT; together, the emulator's values would overwrite those
  // of --tcp in Main.
  if (o.emulator && o.tcp_port != 0)
    return cl::UsageError(program, "--emulator and --tcp exclude each other");
  return std::nullopt;
}

// Loads the named library and calls its register or unregister function. A library that does not
// load, one without the entry point and a call that fails all end with kExitNoObject.
int RunRegistration(const Options& o) {
  const bool reg = !o.register_lib.empty();
  const std::string& lib = reg ? o.register_lib : o.unregister_lib;
  const char* entry = reg ? "DllRegisterServer" : "DllUnregisterServer";
  std::string error;
  // Functions() hands out a reference into this object, so library has to live until the last call
  // through fn or fn_of.
  std::unique_ptr<ServerLibrary> library = ServerLibrary::Load(lib, error);
  if (!library) {
    std::cerr << "daxcli: " << error << "\n";
    return kExitNoObject;
  }
  const auto fn =
      reg ? library->Functions().DllRegisterServer : library->Functions().DllUnregisterServer;
  if (fn == nullptr) {
    std::cerr << "daxcli: " << library->Path() << " has no " << entry << "\n";
    return kExitNoObject;
  }
  const HRESULT hr = fn();
  if (SUCCEEDED(hr)) {
    std::cout << entry << " in " << library->Path() << " succeeded.\n";
    return kExitOk;
  }
  // The line is left open, because the description is appended below if there is one; the newline
  // comes after that.
  std::cerr << "daxcli: " << entry << " in " << library->Path() << " failed: " << HresultName(hr);
  // The library says why (the registry file and its line) in its error object.
  const ServerFunctions& fn_of = library->Functions();
  IErrorInfo* info = nullptr;
  // Compared with S_OK and not tested with SUCCEEDED: GetErrorInfo answers S_FALSE, a success
  // code, when there is no error object.
  if (fn_of.GetErrorInfo != nullptr && fn_of.GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR text = nullptr;
    // The BSTR belongs to the caller and outlives the error object, so info can be released first.
    // The text is freed by the library's own SysFreeString, to match the allocator it came from.
    info->GetDescription(&text);
    info->Release();
    if (text != nullptr && fn_of.SysStringLen(text) > 0)
      std::cerr << ": " << utf::Utf16ToUtf8(std::u16string_view(text, fn_of.SysStringLen(text)));
    fn_of.SysFreeString(text);
  }
  std::cerr << "\n";
  return kExitNoObject;
}

// The sink for --trace. It uses only the finished line, not the direction or the raw bytes, and
// writes to standard error so that the results on standard output stay apart.
void PrintTrace(void* /*context*/, int /*direction*/, const unsigned char* /*bytes*/,
                size_t /*count*/, const char* line) {
  std::fprintf(stderr, "%s\n", line);
}

// Runs in a fixed order: registration ends the run before an object is created, --version and
// --list end it before a script is opened, and only then come the emulator, the link settings and
// the script itself. Setup failures return early, and the locals clean up after themselves.
int Main(int argc, char** argv) {
  // Standard input is read through its own buffer, not a byte at a time.
  std::ios::sync_with_stdio(false);
  Options o;
  if (const std::optional<int> exit = ParseOptions(argc, argv, o)) return *exit;
  std::string error;
  if (!o.register_lib.empty() || !o.unregister_lib.empty()) return RunRegistration(o);

  // Printed before the object is created, so daxcli's own version appears even when no library can
  // be found. The flush puts it ahead of an error message on the other stream.
  if (o.version) std::cout << "daxcli " << cl::ProjectVersion() << "\n" << std::flush;
  CreatedObject created = CreateFuncObject(error);
  if (!created.object) {
    std::cerr << "daxcli: cannot create DraveltAX.Func: " << error << "\n";
    return kExitNoObject;
  }
  // Declared after created, so it is destroyed first, while the library whose functions it was
  // given still exists.
  DispatchHost host(created.object, created.library->Functions());
  if (o.version) {
    std::cout << "library " << created.library->Path() << "\n";
    if (const std::optional<MethodInfo> ver = host.Find("GetDllVer")) {
      const Invocation call = host.Invoke(*ver, {});
      // The driver line is optional: without GetDllVer, or when the call fails or yields a null
      // text, it is left out and the exit status is still kExitOk.
      if (call.hr >= 0 && call.result.text) {
        std::cout << "driver " << utf::Utf16ToUtf8(*call.result.text) << "\n";
      }
    }
    return kExitOk;
  }

  if (o.list) {
    const std::vector<MethodInfo> methods = host.Methods(error);
    // An empty list counts as failure, and error then holds the reason.
    if (methods.empty()) {
      std::cerr << "daxcli: " << error << "\n";
      return kExitNoObject;
    }
    for (const MethodInfo& m : methods) std::cout << FormatSignature(m) << "\n";
    return kExitOk;
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  if (o.script != "-") {
    file.open(o.script, std::ios::binary);
    if (!file) {
      std::cerr << "daxcli: cannot open " << o.script << ": " << std::strerror(errno) << "\n";
      return kExitNoObject;
    }
    in = &file;
  }

  Symbols symbols;
  // Nothing is connected here: --tcp only gives the script's EMU_HOST and EMU_PORT their values.
  if (o.tcp_port != 0) {
    symbols.emu_host = utf::Utf8ToUtf16(o.tcp_host);
    symbols.emu_port = o.tcp_port;
  }
  // Every early return below destroys this pointer, and the emulator's destructor stops the child,
  // so a failed setup leaves no process behind.
  std::unique_ptr<EmulatorProcess> emulator;
  if (o.emulator) {
    const std::string program = FindEmulatorProgram();
    if (program.empty()) {
      std::cerr << "daxcli: daxemu was not found next to daxcli\n";
      return kExitNoObject;
    }
    // With want_serial true, Start returns only once the child has named both its TCP port and its
    // serial device, so the symbols are complete before the first script line runs.
    emulator = EmulatorProcess::Start(program, EmulatorArguments(), true, error);
    if (!emulator) {
      std::cerr << "daxcli: " << error << "\n";
      return kExitNoObject;
    }
    const EmulatorEndpoints& e = emulator->Endpoints();
    symbols.emu_host = utf::Utf8ToUtf16(e.host);
    symbols.emu_port = e.port;
    if (!e.serial.empty()) symbols.emu_serial = utf::Utf8ToUtf16(e.serial);
  }

  const ServerFunctions& fn = created.library->Functions();
  if (o.tcp_timeouts) {
    if (fn.SetTcpTimeouts == nullptr) {
      std::cerr << "daxcli: " << created.library->Path() << " cannot set the TCP waits\n";
      return kExitNoObject;
    }
    // Connect wait first, answer wait second, as ParseTimeouts returns them. Set before RunScript
    // so that they are in place for the first call.
    fn.SetTcpTimeouts(o.tcp_timeouts->first, o.tcp_timeouts->second);
  }
  if (o.trace) {
    if (fn.SetTraceSink == nullptr) {
      // A missing trace is only reported and the run goes on, unlike the timeouts and the trace
      // file, whose absence ends it.
      std::cerr << "daxcli: " << created.library->Path() << " has no link trace\n";
    } else {
      fn.SetTraceSink(PrintTrace, nullptr);
    }
  }

  if (!o.record.empty()) {
    if (fn.SetTraceFile == nullptr) {
      std::cerr << "daxcli: " << created.library->Path() << " has no trace file\n";
      return kExitNoObject;
    }
    // The result is an errno value, with 0 for success, so it goes straight to strerror.
    if (const int e = fn.SetTraceFile(o.record.c_str(), 0)) {
      std::cerr << "daxcli: cannot record to " << o.record << ": " << std::strerror(e) << "\n";
      return kExitNoObject;
    }
  }

  RunOptions run;
  // A person at a terminal gets a prompt instead of a silent wait.
  std::unique_ptr<LineEditor> editor;
  // The prompt needs both standard input as the script and a terminal behind it; piped input and
  // script files are read from the stream. The greeting goes to standard error and leaves standard
  // output to the results.
  if (in == &std::cin && ::isatty(STDIN_FILENO) == 1) {
    editor = LineEditor::Open(host.Names());
    if (editor) {
      std::cerr << "daxcli " << cl::ProjectVersion()
                << ": one method call per line (--list names them); Tab completes a name, "
                   "Ctrl-D ends.\n";
      // Captures editor by reference, so editor must outlive the RunScript call below.
      run.read_line = [&editor](std::string& line) { return editor->ReadLine(line); };
    }
  }
  run.json = o.json;
  run.script_name = o.script;
  run.stop_on_error = o.stop_on_error;
  // The status is kept until the cleanup is done: the sink and the trace file are detached first,
  // then the emulator is stopped.
  const int status = RunScript(*in, std::cout, std::cerr, host, symbols, run);

  if (o.trace && fn.SetTraceSink != nullptr) fn.SetTraceSink(nullptr, nullptr);
  // Needs no null check: with --record given, a library without SetTraceFile has already ended the
  // run above.
  if (!o.record.empty()) fn.SetTraceFile(nullptr, 0);
  if (emulator) {
    // Stop waits for the child to end, so the tape also holds what it printed while shutting down.
    const std::string tape = emulator->Stop();
    // JSON output stays one object per line; the tape goes beside it.
    std::ostream& to = o.json ? std::cerr : std::cout;
    to << "\n---- paper tape ----\n" << tape << std::flush;
  }
  return status;
}

}  // namespace
}  // namespace dax::cli

int main(int argc, char** argv) {
  return dax::cli::Main(argc, argv);
}
