// The register emulator run as a child process for the length of a script:
// daxemu prints where it listens, then its paper tape.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dax::cli {

struct EmulatorEndpoints {
  std::string host;    // always a loopback address
  int port = 0;        // 0 until the tcp line has been read
  std::string serial;  // the pseudo-terminal, when it has one
};

// Reads one line of daxemu's output: "tcp 127.0.0.1:PORT" or
// "serial /dev/pts/N". Returns false for any other line (a tape line), and
// for an address that is not on this machine's loopback.
bool ParseEndpointLine(std::string_view line, EmulatorEndpoints& endpoints);

class EmulatorProcess {
 public:
  // Starts the program and waits until it has said where it listens (the
  // serial line too when want_serial is set). On failure returns null and
  // says why in error.
  static std::unique_ptr<EmulatorProcess> Start(const std::string& program,
                                                const std::vector<std::string>& args,
                                                bool want_serial, std::string& error);
  virtual ~EmulatorProcess() = default;

  virtual const EmulatorEndpoints& Endpoints() const = 0;
  // Ends the emulator and returns everything it printed besides its
  // addresses: the paper tape of the run.
  virtual std::string Stop() = 0;
};

// daxemu as installed next to daxcli, or as built in the same build tree.
std::string FindEmulatorProgram();

// The command line that has daxemu listen on a free loopback port and a
// pseudo-terminal.
std::vector<std::string> EmulatorArguments();

}  // namespace dax::cli
