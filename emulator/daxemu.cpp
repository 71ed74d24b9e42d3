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

#include "command_line.h"
#include "emulator/emulator.h"
#include "emulator/panel/http_panel.h"
#include "emulator/replay.h"

namespace {

namespace cl = dax::command_line;

// The parent holds the write end: when it is gone, however it ended, the
// emulator ends too instead of listening on for nobody.
void EndWithParent(int fd) {
  // Runs detached, since nothing joins it: it lives until the process ends. The descriptor is
  // captured by value because the function returns at once.
  std::thread([fd] {
    pollfd p{fd, POLLIN, 0};
    char byte;
    // Waits without a timeout; only an interruption by a signal restarts the wait.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // Bytes the parent writes are thrown away. Only the end of the stream leaves the loop and
    // leads to SIGTERM, which main collects in sigwait, so this ending takes the same orderly path
    // as a signal from outside.
    while (::read(fd, &byte, 1) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
}

}  // namespace

// Goes through fixed stages: parse the options, check them together, open the tape, block the
// signals, build the emulator and its companions, start listening, then sleep until a signal and
// take everything down. Usage errors are reported before any file or port is opened.
int main(int argc, char** argv) {
  using namespace dax::emu;
  Options options;
  std::string tcp;
  std::string http;
  bool pty = false;
  std::string tape_path;
  std::vector<std::string> faults;
  int late_ms = 2000;
  std::optional<uint64_t> seed;
  int parent_fd = -1;
  std::string replay_path;
  dax::emu::ReplayOptions replay_options;
  bool list_models = false;

  std::string chaos_kinds, kind_list;
  // The joined list is the default of --chaos-kinds and is parsed by the same code as a list the
  // user types.
  for (std::string_view kind : FaultKindNames()) {
    chaos_kinds += (chaos_kinds.empty() ? "" : ",") + std::string(kind);
    kind_list += (kind_list.empty() ? "" : ", ") + std::string(kind);
  }
  const std::string fault_help = kind_list +
                                 "; COUNT requests or answers (default 1), CODE two hex digits to "
                                 "limit it to one command";
  const cl::Option table[] = {
      {"tcp", 0, "ADDR:PORT",
       "listen on a dotted IPv4 address (127.0.0.1:0 picks a port, a PORT alone listens on "
       "loopback); prints 'tcp ADDR:PORT' when ready",
       cl::Store(tcp)},
      {"pty", 0, "", "create a pseudo-terminal; prints 'serial /dev/pts/N'", cl::Set(pty)},
      {"http", 0, "ADDR:PORT",
       "serve the panel page and its JSON API (as --tcp); prints 'http ADDR:PORT' when ready",
       cl::Store(http)},
      {"password", 0, "P", "the data-transfer password (default: none)",
       [&](const std::string& v) {
         // The length is measured on the converted text, not on the argument as typed, in which
         // one character may take several bytes.
         options.password = Utf8ToAnsi(v);
         return options.password.size() > 4 ? "the password has at most 4 characters" : "";
       }},
      {"tape", 0, "FILE", "write the paper tape to FILE instead of stdout", cl::Store(tape_path)},
      {"charset", 0, "oem|ansi|auto",
       "how request texts are read: cp866 (default), windows-1251, or decided per request from "
       "the bytes",
       [&](const std::string& v) {
         if (v == "oem")
           options.charset = Charset::Oem;
         else if (v == "ansi")
           options.charset = Charset::Ansi;
         else if (v == "auto")
           options.charset = Charset::Auto;
         else
           return "charset is oem, ansi or auto";
         return "";
       }},
      {"serial", 0, "NUMBER", "the register's serial number (at most 11 characters)",
       [&](const std::string& v) {
         // A longer number is cut to its first 11 bytes rather than refused.
         options.serial_number = v.substr(0, 11);
         return std::string();
       }},
      {"fault", 0, "KIND[=COUNT|=always][@CODE]", fault_help, cl::Append(faults)},
      {"late-ms", 0, "MS", "delay of the late fault (default 2000)",
       [&](const std::string& v) {
         late_ms = std::atoi(v.c_str());
         return late_ms < 0 ? "bad --late-ms" : "";
       }},
      {"chaos", 0, "P", "each request meets a random fault with probability P (0 to 1)",
       [&](const std::string& v) {
         char* end = nullptr;
         options.chaos = std::strtod(v.c_str(), &end);
         // Written as a negated range so that NaN, which strtod accepts, is refused too: every
         // comparison with it is false.
         return *end != '\0' || !(options.chaos >= 0 && options.chaos <= 1)
                    ? "--chaos wants a probability from 0 to 1"
                    : "";
       }},
      {"chaos-kinds", 0, "K,K,...", "the kinds drawn from (default: all of --fault's)",
       cl::Store(chaos_kinds)},
      {"seed", 0, "N", "the seed of the draws (default: random); prints 'seed N'",
       [&](const std::string& v) {
         char* end = nullptr;
         seed = std::strtoull(v.c_str(), &end, 10);
         // strtoull takes a leading minus and wraps the value round, so "-1" would pass as a huge
         // seed without the explicit check.
         return *end != '\0' || v.empty() || v[0] == '-' ? "--seed wants a number" : "";
       }},
      {"parent-fd", 0, "FD", "end when the other end of the pipe FD closes",
       [&](const std::string& v) {
         parent_fd = std::atoi(v.c_str());
         // F_GETFD fails on a descriptor that is not open, which catches a wrong number before a
         // thread starts waiting on it.
         return parent_fd < 0 || ::fcntl(parent_fd, F_GETFD) < 0 ? "bad --parent-fd" : "";
       }},
      {"replay", 0, "TRACE",
       "play the register recorded in a trace file; each divergence of the requests goes to "
       "stderr",
       cl::Store(replay_path)},
      {"replay-faults", 0, "", "with --replay: the recorded timing and faults as well",
       cl::Set(replay_options.faults)},
      {"model", 0, "NAME",
       "how the register behaves where the protocol leaves it open (default: standard); "
       "'list' names the models",
       [&](const std::string& v) {
         if (v == "list") {
           // Only noted here; the list is printed once the whole command line has been parsed.
           list_models = true;
           return "";
         }
         const Model* model = FindModel(v);
         if (model == nullptr) return "unknown model; '--model list' names them";
         options.model = *model;
         return "";
       }},
      {"line", 0, "BAUD", "bytes cross both ways at a UART's pace at BAUD (10 bits a byte)",
       [&](const std::string& v) {
         char* end = nullptr;
         const long baud = std::strtol(v.c_str(), &end, 10);
         // The range also refuses empty text, which strtol reads as 0. At 10 bits a byte, 9600
         // baud carries 960 bytes a second.
         if (*end != '\0' || baud < 300 || baud > 921600)
           return "--line wants a speed from 300 to 921600 baud";
         options.line_baud = static_cast<int>(baud);
         return "";
       }},
  };
  const cl::Program program{"daxemu", "",
                            "Plays a fiscal register on loopback TCP, a pseudo-terminal or both.",
                            table, "Runs until SIGINT or SIGTERM."};
  const cl::Parsed parsed = cl::Parse(program, argc, argv);
  if (parsed.exit) return *parsed.exit;
  // Comes before the check for --tcp or --pty, so that '--model list' works on its own.
  if (list_models) {
    for (const Model& m : Models())
      std::printf("%-16s %s\n", std::string(m.name).c_str(), std::string(m.summary).c_str());
    return 0;
  }
  auto usage_error = [&](const std::string& message) { return cl::UsageError(program, message); };
  if (!parsed.operands.empty()) return usage_error("unexpected operand " + parsed.operands[0]);
  // The panel does not count as a way in: --http alone is refused.
  if (tcp.empty() && !pty) return usage_error("give --tcp, --pty or both");
  // "PORT" and ":PORT" stand for the loopback address.
  struct Address {
    std::string host;
    uint16_t port = 0;
  };
  auto address = [](const std::string& text) -> std::optional<Address> {
    const size_t colon = text.rfind(':');
    const std::string port_text = colon == std::string::npos ? text : text.substr(colon + 1);
    // The length test comes before atoi, so at most five digits, 99999, are converted and the int
    // cannot overflow.
    if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string::npos ||
        port_text.size() > 5 || std::atoi(port_text.c_str()) > 65535)
      return std::nullopt;
    return Address{colon == std::string::npos || colon == 0 ? "127.0.0.1" : text.substr(0, colon),
                   static_cast<uint16_t>(std::atoi(port_text.c_str()))};
  };
  std::optional<Address> tcp_address, http_address;
  // Assigns and tests at once: the parsed address stays in tcp_address for the start below.
  if (!tcp.empty() && !(tcp_address = address(tcp))) return usage_error("--tcp wants ADDR:PORT");
  if (!http.empty() && !(http_address = address(http)))
    return usage_error("--http wants ADDR:PORT");
  // Copied out because options is moved into the emulator before the panel is built.
  const Charset charset = options.charset;
  // Parsed after the whole command line, so --late-ms applies wherever it stands relative to
  // --fault.
  for (const std::string& f : faults) {
    const auto fault = ParseFault(f, late_ms);
    if (!fault) return usage_error(("bad fault " + f).c_str());
    options.faults.push_back(*fault);
  }

  if (options.chaos > 0) {
    // The bound is inclusive and a missing comma counts as one at the end. For "a,b" the pieces
    // start at 0 and 2, then start becomes 4, past the size of 3, and the loop ends.
    for (size_t start = 0; start <= chaos_kinds.size();) {
      const size_t comma = std::min(chaos_kinds.find(',', start), chaos_kinds.size());
      const auto fault = ParseFault(chaos_kinds.substr(start, comma - start), late_ms);
      if (!fault) return usage_error(("bad chaos kind in " + chaos_kinds).c_str());
      // Only the kind is kept; a count or a command code given with it has no effect on the draws.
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
    // Appends, so a tape from an earlier run is kept.
    tape = std::fopen(tape_path.c_str(), "a");
    if (tape == nullptr) {
      std::perror(tape_path.c_str());
      return 1;
    }
  }
  // Flushed after each piece so that someone following the file sees it at once. The FILE must
  // stay open until the emulator has stopped.
  options.tape_sink = [tape](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), tape);
    std::fflush(tape);
  };

  // The serving thread must not take the signals: they are waited for here.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this must precede EndWithParent
  // and every start below. A signal that arrives during startup stays pending until sigwait.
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

  // From here on options is moved from and must not be read.
  Emulator emulator(std::move(options));
  // The panel watches from before the first byte arrives.
  std::unique_ptr<HttpPanel> panel;
  if (http_address) panel = std::make_unique<HttpPanel>(emulator, PanelOptions{charset, late_ms});
  try {
    if (tcp_address) {
      // With a trace loaded, the replay session listens in the emulator's place. The returned port
      // is the one to print, since the requested one may be 0.
      const uint16_t bound = replay ? replay->StartTcp(tcp_address->host, tcp_address->port)
                                    : emulator.StartTcp(tcp_address->host, tcp_address->port);
      std::printf("tcp %s:%u\n", tcp_address->host.c_str(), bound);
      // Output to a pipe is buffered in blocks; without the flush, a program waiting for this line
      // might never see it.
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
  // Blocks until either signal arrives, including one already pending; both lead to the same
  // shutdown.
  sigwait(&signals, &received);
  // The panel goes first because it was built on the emulator. The tape is closed last because the
  // sink writes to it for as long as the emulator runs.
  if (panel) panel->Stop();
  if (replay) std::fprintf(stderr, "%s\n", replay->Stop().c_str());
  emulator.Stop();
  if (tape != stdout) std::fclose(tape);
  return 0;
}
