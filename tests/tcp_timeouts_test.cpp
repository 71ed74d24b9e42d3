/*
 * Checks that the TCP timeouts start at their defaults, take new values together and keep both
 * when either is below one; the defaults are read first, so nothing may set timeouts earlier in
 * the process.
 */
#include "link/tcp_timeouts.h"

#include <gtest/gtest.h>

#include "core/driver_state.h"

namespace {

TEST(TcpTimeouts, SetReadAndRefuseBelowOne) {
  int connect = 0, answer = 0;
  DaxGetTcpTimeouts(&connect, &answer);
  EXPECT_EQ(connect, DAX_TCP_CONNECT_TIMEOUT_DEFAULT_MS);
  EXPECT_EQ(answer, DAX_TCP_ANSWER_TIMEOUT_DEFAULT_MS);

  EXPECT_EQ(DaxSetTcpTimeouts(250, 1500), 0);
  DaxGetTcpTimeouts(&connect, &answer);
  EXPECT_EQ(connect, 250);
  EXPECT_EQ(answer, 1500);
  EXPECT_EQ(dax::Driver().TcpReceiveTimeoutMs, 1500);

  for (auto [c, a] : {std::pair{0, 100}, {100, 0}, {-1, 100}, {100, -5}}) {
    EXPECT_EQ(DaxSetTcpTimeouts(c, a), 87);
    DaxGetTcpTimeouts(&connect, &answer);
    EXPECT_EQ(connect, 250);
    EXPECT_EQ(answer, 1500);
  }
  // Null pointers must be accepted; the call only has to return.
  DaxGetTcpTimeouts(nullptr, nullptr);
}

}  // namespace
