// The register emulator: the register state machine served over loopback
// TCP and a pseudo-terminal, or driven in process. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/register.h"

namespace dax::emu {

class Server;

class Emulator {
 public:
  explicit Emulator(Options options = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Listens on a dotted IPv4 address ("localhost" stands for 127.0.0.1);
  // port 0 picks a free one. Returns the bound port; throws std::system_error.
  uint16_t StartTcp(const std::string& host = "127.0.0.1", uint16_t port = 0);
  // Creates a pseudo-terminal and returns the path of its slave side.
  std::string StartPty();
  // Ends serving and closes every descriptor; the state stays, and serving
  // may start again.
  void Stop();

  // Bytes as if they came on a serial line of their own; returns what the
  // register sends back, timing faults ignored.
  std::string Exchange(std::string_view bytes);

  int AddFault(const Fault& fault);  // returns its id
  void ClearFaults();
  std::vector<Fault> Faults() const;
  bool RemoveFault(int id);
  void CloseDrawer();
  // The observer's calls come with this object's lock held.
  void SetObserver(Observer observer);

  std::string Tape() const;  // UTF-8
  void ClearTape();
  Snapshot State() const;
  int DrawerOpenings() const { return State().drawer_openings; }
  std::string DisplayText() const { return State().display; }

 private:
  mutable std::mutex mu_;
  int line_baud_;
  Register register_;
  Channel local_{Link::Serial};
  std::unique_ptr<Server> server_;
};

}  // namespace dax::emu
