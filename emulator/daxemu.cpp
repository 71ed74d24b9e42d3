// daxemu: the register emulator as a program, for developers who want to see
// their point of sale cope with a register and its faults.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "emulator/emulator.h"
#include "emulator/panel/http_panel.h"
#include "emulator/replay.h"

namespace {

constexpr char kUsage[] =
    "usage: daxemu [--tcp ADDR:PORT] [--pty] [--http ADDR:PORT] [--password P] [--tape FILE]\n"
    "              [--charset oem|ansi|auto] [--serial NUMBER]\n"
    "              [--fault KIND[=COUNT|=always][@CODE]]... [--late-ms MS]\n"
    "              [--chaos P [--chaos-kinds K,...] [--seed N]]\n"
    "              [--replay TRACE [--replay-faults]] [--model NAME] [--line BAUD]\n"
    "  --tcp ADDR:PORT  listen on a dotted IPv4 address (127.0.0.1:0 picks a port,\n"
    "                   a PORT alone listens on loopback);\n"
    "                   prints 'tcp ADDR:PORT' when ready\n"
    "  --pty            create a pseudo-terminal; prints 'serial /dev/pts/N'\n"
    "  --http ADDR:PORT serve the panel page and its JSON API (as --tcp);\n"
    "                   prints 'http ADDR:PORT' when ready\n"
    "  --password P     the data-transfer password (default: none)\n"
    "  --tape FILE      write the paper tape to FILE instead of stdout\n"
    "  --charset        how request texts are read: cp866 (default), windows-1251,\n"
    "                   or decided per request from the bytes\n"
    "  --fault          corrupt, status4, status34, silent, late, hangup, noend,\n"
    "                   garbage, lose; COUNT requests or answers (default 1),\n"
    "                   CODE two hex digits to limit it to one command\n"
    "  --late-ms MS     delay of the late fault (default 2000)\n"
    "  --chaos P        each request meets a random fault with probability P (0 to 1)\n"
    "  --chaos-kinds K,K,...  the kinds drawn from (default: all of the above)\n"
    "  --seed N         the seed of the draws (default: random); prints 'seed N'\n"
    "  --parent-fd FD   end when the other end of the pipe FD closes\n"
    "  --replay TRACE   play the register recorded in a trace file; each divergence\n"
    "                   of the requests goes to stderr\n"
    "  --replay-faults  with --replay: the recorded timing and faults as well\n"
    "  --model NAME     how the register behaves where the protocol leaves it open;\n"
    "                   '--model list' names the models (default: standard)\n"
    "  --line BAUD      bytes cross both ways at a UART's pace at BAUD (10 bits a byte)\n"
    "Runs until SIGINT or SIGTERM.\n";

// The parent holds the write end: when it is gone, however it ended, the
// emulator ends too instead of listening on for nobody.
void EndWithParent(int fd) {
  std::thread([fd] {
    pollfd p{fd, POLLIN, 0};
    char byte;
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    while (::read(fd, &byte, 1) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
}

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
  std::string http;
  bool pty = false;
  std::string tape_path;
  std::vector<std::string> faults;
  int late_ms = 2000;
  std::string chaos_kinds = "corrupt,status4,status34,silent,late,hangup,noend,garbage,lose";
  std::optional<uint64_t> seed;
  int parent_fd = -1;
  std::string replay_path;
  dax::emu::ReplayOptions replay_options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(nullptr);
    if (arg == "--pty") {
      pty = true;
      continue;
    }
    if (arg == "--replay-faults") {
      replay_options.faults = true;
      continue;
    }
    // The value is looked at, not taken, until the option is known to want one.
    const bool has_value = i + 1 < argc;
    const char* v = has_value ? argv[i + 1] : "";
    if (arg == "--tcp") {
      tcp = v;
    } else if (arg == "--http") {
      http = v;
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
    } else if (arg == "--chaos") {
      char* end = nullptr;
      options.chaos = std::strtod(v, &end);
      if (*end != '\0' || !(options.chaos >= 0 && options.chaos <= 1))
        return Usage("--chaos wants a probability from 0 to 1");
    } else if (arg == "--chaos-kinds") {
      chaos_kinds = v;
    } else if (arg == "--seed") {
      char* end = nullptr;
      seed = std::strtoull(v, &end, 10);
      if (*end != '\0' || v[0] == '\0' || v[0] == '-') return Usage("--seed wants a number");
    } else if (arg == "--parent-fd") {
      parent_fd = std::atoi(v);
      if (parent_fd < 0 || ::fcntl(parent_fd, F_GETFD) < 0) return Usage("bad --parent-fd");
    } else if (arg == "--model") {
      if (std::string(v) == "list") {
        for (const Model& m : Models())
          std::printf("%-16s %s\n", std::string(m.name).c_str(), std::string(m.summary).c_str());
        return 0;
      }
      const Model* model = FindModel(v);
      if (model == nullptr) return Usage("unknown model; '--model list' names them");
      options.model = *model;
    } else if (arg == "--line") {
      char* end = nullptr;
      const long baud = std::strtol(v, &end, 10);
      if (*end != '\0' || baud < 300 || baud > 921600)
        return Usage("--line wants a speed from 300 to 921600 baud");
      options.line_baud = static_cast<int>(baud);
    } else if (arg == "--replay") {
      replay_path = v;
    } else if (arg == "--late-ms") {
      late_ms = std::atoi(v);
      if (late_ms < 0) return Usage("bad --late-ms");
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
    if (!has_value) return Usage(("missing value after " + arg).c_str());
    ++i;
  }
  if (tcp.empty() && !pty) return Usage("give --tcp, --pty or both");
  // "PORT" and ":PORT" stand for the loopback address.
  struct Address {
    std::string host;
    uint16_t port = 0;
  };
  auto address = [](const std::string& text) -> std::optional<Address> {
    const size_t colon = text.rfind(':');
    const std::string port_text = colon == std::string::npos ? text : text.substr(colon + 1);
    if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string::npos ||
        port_text.size() > 5 || std::atoi(port_text.c_str()) > 65535)
      return std::nullopt;
    return Address{colon == std::string::npos || colon == 0 ? "127.0.0.1" : text.substr(0, colon),
                   static_cast<uint16_t>(std::atoi(port_text.c_str()))};
  };
  std::optional<Address> tcp_address, http_address;
  if (!tcp.empty() && !(tcp_address = address(tcp))) return Usage("--tcp wants ADDR:PORT");
  if (!http.empty() && !(http_address = address(http))) return Usage("--http wants ADDR:PORT");
  const Charset charset = options.charset;
  for (const std::string& f : faults) {
    const auto fault = ParseFault(f, late_ms);
    if (!fault) return Usage(("bad fault " + f).c_str());
    options.faults.push_back(*fault);
  }

  if (options.chaos > 0) {
    for (size_t start = 0; start <= chaos_kinds.size();) {
      const size_t comma = std::min(chaos_kinds.find(',', start), chaos_kinds.size());
      const auto fault = ParseFault(chaos_kinds.substr(start, comma - start), late_ms);
      if (!fault) return Usage(("bad chaos kind in " + chaos_kinds).c_str());
      options.chaos_kinds.push_back(fault->kind);
      start = comma + 1;
    }
    options.chaos_seed = seed ? *seed : std::random_device{}();
    options.chaos_late_ms = late_ms;
    // Told first, so that a failing run can be run again.
    std::printf("seed %llu\n", static_cast<unsigned long long>(options.chaos_seed));
    std::fflush(stdout);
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
  if (parent_fd >= 0) EndWithParent(parent_fd);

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
  // The panel watches from before the first byte arrives.
  std::unique_ptr<HttpPanel> panel;
  if (http_address) panel = std::make_unique<HttpPanel>(emulator, PanelOptions{charset, late_ms});
  try {
    if (tcp_address) {
      const uint16_t bound = replay ? replay->StartTcp(tcp_address->host, tcp_address->port)
                                    : emulator.StartTcp(tcp_address->host, tcp_address->port);
      std::printf("tcp %s:%u\n", tcp_address->host.c_str(), bound);
      std::fflush(stdout);
    }
    if (pty) {
      std::printf("serial %s\n", (replay ? replay->StartPty() : emulator.StartPty()).c_str());
      std::fflush(stdout);
    }
    if (panel) {
      const uint16_t bound = panel->Start(http_address->host, http_address->port);
      std::printf("http %s:%u\n",
                  http_address->host == "localhost" ? "127.0.0.1" : http_address->host.c_str(),
                  bound);
      std::fflush(stdout);
    }
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "daxemu: %s\n", e.what());
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  if (panel) panel->Stop();
  if (replay) std::fprintf(stderr, "%s\n", replay->Stop().c_str());
  emulator.Stop();
  if (tape != stdout) std::fclose(tape);
  return 0;
}
