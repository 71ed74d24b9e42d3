// The sockets side of the scripted TCP peer, one per platform: a listening
// loopback socket and the connections it accepts. What the peer does with a
// connection (tcp_peer.cpp) is the same everywhere.
#pragma once

#include <cstdint>
#include <memory>

#include "support/peer_line.h"

namespace dax::test::detail {

class TcpListener {
 public:
  // Listens on 127.0.0.1 at a free port; throws when it cannot.
  TcpListener();
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  uint16_t Port() const;
  // The next connection, closed when the channel goes; null when none came
  // by the deadline or, once stopped, after a quiet spell.
  std::unique_ptr<Channel> Accept(SteadyClock::time_point deadline);
  // From the test's thread: every wait of the listener and its connections
  // ends at the next quiet spell.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::test::detail
