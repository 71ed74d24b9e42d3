// Serving the register over loopback TCP and a pseudo-terminal: one thread,
// one poll loop, every descriptor owned and closed on Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "emulator/posix/owned_fd.h"
#include "emulator/register.h"

namespace dax::emu {

class Server {
public:
  static constexpr size_t kMaxConnections = 64;
  static constexpr int kIdleMs =
      60000; // a connection silent this long is closed

  // baud: bytes go both ways at a UART's pace at that speed; 0 for none.
  Server(Responder &reg, std::mutex &reg_mu, int baud = 0);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  uint16_t ListenTcp(const std::string &host, uint16_t port);
  std::string OpenPty();
  void Stop();

private:
  class Loop;

  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

} // namespace dax::emu
