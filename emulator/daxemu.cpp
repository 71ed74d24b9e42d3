// daxemu: the register emulator as a program, for developers who want to see
// their point of sale cope with a register and its faults.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "emulator/emulator.h"
#include "emulator/replay.h"

namespace {

constexpr char kUsage[] =
    "usage: daxemu [--tcp ADDR:PORT] [--pty] [--password P] [--tape FILE]\n"
    "              [--charset oem|ansi|auto] [--serial NUMBER]\n"
    "              [--fault KIND[=COUNT|=always][@CODE]]... [--late-ms MS]\n"
    "              [--replay TRACE [--replay-faults]]\n"
    "  --tcp ADDR:PORT  listen on a dotted IPv4 address (127.0.0.1:0 picks a port,\n"
    "                   a PORT alone listens on loopback);\n"
    "                   prints 'tcp ADDR:PORT' when ready\n"
    "  --pty            create a pseudo-terminal; prints 'serial /dev/pts/N'\n"
    "  --password P     the data-transfer password (default: none)\n"
    "  --tape FILE      write the paper tape to FILE instead of stdout\n"
    "  --charset        how request texts are read: cp866 (default), windows-1251,\n"
    "                   or decided per request from the bytes\n"
    "  --fault          corrupt, status4, status34, silent, late, hangup, noend,\n"
    "                   garbage, lose; COUNT requests or answers (default 1),\n"
    "                   CODE two hex digits to limit it to one command\n"
    "  --late-ms MS     delay of the late fault (default 2000)\n"
    "  --replay TRACE   play the register recorded in a trace file; each divergence\n"
    "                   of the requests goes to stderr\n"
    "  --replay-faults  with --replay: the recorded timing and faults as well\n"
    "Runs until SIGINT or SIGTERM.\n";

int Usage(const char* error) {
  if (error != nullptr) std::fprintf(stderr, "daxemu: %s\n", error);
  std::fputs(kUsage, error != nullptr ? stderr : stdout);
  return error != nullptr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dax::emu;
  Options options;
  std::string tcp;
  bool pty = false;
  std::string tape_path;
  std::vector<std::string> faults;
  int late_ms = 2000;
  std::string replay_path;
  dax::emu::ReplayOptions replay_options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (arg == "--pty") {
      pty = true;
      continue;
    }
    if (arg == "--replay-faults") {
      replay_options.faults = true;
      continue;
    }
    const char* v = value();
    if (v == nullptr) return Usage(("missing value after " + arg).c_str());
    if (arg == "--tcp") {
      tcp = v;
    } else if (arg == "--password") {
      options.password = Utf8ToAnsi(v);
      if (options.password.size() > 4) return Usage("the password has at most 4 characters");
    } else if (arg == "--tape") {
      tape_path = v;
    } else if (arg == "--serial") {
      options.serial_number = std::string(v).substr(0, 11);
    } else if (arg == "--charset") {
      const std::string c = v;
      if (c == "oem")
        options.charset = Charset::Oem;
      else if (c == "ansi")
        options.charset = Charset::Ansi;
      else if (c == "auto")
        options.charset = Charset::Auto;
      else
        return Usage("charset is oem, ansi or auto");
    } else if (arg == "--fault") {
      faults.push_back(v);
    } else if (arg == "--replay") {
      replay_path = v;
    } else if (arg == "--late-ms") {
      late_ms = std::atoi(v);
      if (late_ms < 0) return Usage("bad --late-ms");
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (tcp.empty() && !pty) return Usage("give --tcp, --pty or both");
  for (const std::string& f : faults) {
    const auto fault = ParseFault(f, late_ms);
    if (!fault) return Usage(("bad fault " + f).c_str());
    options.faults.push_back(*fault);
  }

  std::FILE* tape = stdout;
  if (!tape_path.empty()) {
    tape = std::fopen(tape_path.c_str(), "a");
    if (tape == nullptr) {
      std::perror(tape_path.c_str());
      return 1;
    }
  }
  options.tape_sink = [tape](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), tape);
    std::fflush(tape);
  };

  // The serving thread must not take the signals: they are waited for here.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<ReplaySession> replay;
  if (!replay_path.empty()) {
    std::string error;
    replay = ReplaySession::Load(
        replay_path, replay_options,
        [](std::string_view report) {
          std::fwrite(report.data(), 1, report.size(), stderr);
          std::fflush(stderr);
        },
        error);
    if (!replay) {
      std::fprintf(stderr, "daxemu: %s\n", error.c_str());
      return 1;
    }
  }

  Emulator emulator(std::move(options));
  try {
    if (!tcp.empty()) {
      // "PORT" and ":PORT" stand for the loopback address.
      const size_t colon = tcp.rfind(':');
      const std::string port_text = colon == std::string::npos ? tcp : tcp.substr(colon + 1);
      const std::string host =
          colon == std::string::npos || colon == 0 ? "127.0.0.1" : tcp.substr(0, colon);
      if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string::npos ||
          port_text.size() > 5 || std::atoi(port_text.c_str()) > 65535)
        return Usage("--tcp wants ADDR:PORT");
      const int port = std::atoi(port_text.c_str());
      const uint16_t bound = replay ? replay->StartTcp(host, static_cast<uint16_t>(port))
                                    : emulator.StartTcp(host, static_cast<uint16_t>(port));
      std::printf("tcp %s:%u\n", host.c_str(), bound);
      std::fflush(stdout);
    }
    if (pty) {
      std::printf("serial %s\n", (replay ? replay->StartPty() : emulator.StartPty()).c_str());
      std::fflush(stdout);
    }
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "daxemu: %s\n", e.what());
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  if (replay) std::fprintf(stderr, "%s\n", replay->Stop().c_str());
  emulator.Stop();
  if (tape != stdout) std::fclose(tape);
  return 0;
}
