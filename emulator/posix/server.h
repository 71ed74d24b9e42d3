// Serving the register over loopback TCP and a pseudo-terminal: one thread,
// one poll loop, every descriptor owned and closed on Stop.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/register.h"

namespace dax::emu {

class Server {
 public:
  static constexpr size_t kMaxConnections = 64;
  static constexpr int kIdleMs = 60000;  // a connection silent this long is closed

  Server(Responder& reg, std::mutex& reg_mu);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t ListenTcp(const std::string& host, uint16_t port);
  std::string OpenPty();
  void Stop();

 private:
  struct Loop;
  void Hand(int fd, bool listener, int pty_slave);

  Responder& reg_;
  std::mutex& reg_mu_;
  std::mutex mu_;  // guards what is handed to the loop
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
  int wake_[2] = {-1, -1};
};

}  // namespace dax::emu
