// The emulator's panel: one page and a JSON API over HTTP, on loopback by
// default. The page shows the tape, the display, the drawer, the register's
// state, the exchange and the faults, and arms faults while the register
// runs; tests and tools call the same API.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "emulator/emulator.h"
#include "emulator/panel/panel_log.h"

namespace httplib {
class Server;
}

namespace dax::emu {

struct PanelOptions {
  Charset charset = Charset::Oem;  // how request texts are shown in the exchange
  int late_ms = 2000;              // the delay of a "late" fault armed from the page
};

class HttpPanel {
 public:
  static constexpr size_t kMaxBody = 4096;
  static constexpr size_t kMaxArmed = 64;
  static constexpr int kMaxStreams = 8;  // open event streams; each holds a thread
  static constexpr int kThreads = kMaxStreams + 8;

  // Watches the emulator from now on (it takes the emulator's observer).
  HttpPanel(Emulator& emulator, PanelOptions options = {});
  ~HttpPanel();
  HttpPanel(const HttpPanel&) = delete;
  HttpPanel& operator=(const HttpPanel&) = delete;

  // Listens on a dotted IPv4 address ("localhost" stands for 127.0.0.1);
  // port 0 picks a free one. Returns the bound port; throws std::system_error.
  uint16_t Start(const std::string& host = "127.0.0.1", uint16_t port = 0);
  void Stop();

 private:
  void Routes();
  std::string StateJson() const;

  Emulator& emulator_;
  PanelOptions options_;
  PanelLog log_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listen_ended_{false};
  std::atomic<int> streams_{0};
  std::string host_;
  uint16_t port_ = 0;
};

}  // namespace dax::emu
