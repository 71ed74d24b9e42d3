/*
 * Checks that the connect and answer waits set through the C functions reach the shared driver
 * state, and that they bound how long a silent peer can hold a command. The first test expects the
 * defaults, so it needs a state whose waits nobody has changed. The second resets that state, sets
 * its own short waits and times a whole command.
 */
#include "link/tcp_timeouts.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/driver_state.h"
#include "link/exchange.h"
#include "support/test_support.h"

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

  // Each pair has one bad half. Both old values must stay, so 100 in {0, 100} must not be stored
  // either.
  for (auto [c, a] : {std::pair{0, 100}, {100, 0}, {-1, 100}, {100, -5}}) {
    EXPECT_EQ(DaxSetTcpTimeouts(c, a), 87);
    DaxGetTcpTimeouts(&connect, &answer);
    EXPECT_EQ(connect, 250);
    EXPECT_EQ(answer, 1500);
  }
  // Null outputs are accepted; the test passes by returning from the call.
  DaxGetTcpTimeouts(nullptr, nullptr);
}

}  // namespace

namespace dax {
namespace {

// A register that takes the connection and never answers holds a command for
// at most attempts x (connect + answer): three attempts, each ended by the
// answer wait, then 160.
TEST(TcpTimeouts, SilentRegisterHoldsACommandAttemptsTimesTheWait) {
  test::ResetDriver();
  constexpr int kConnectMs = 300, kAnswerMs = 150, kAttempts = 3;
  ASSERT_EQ(DaxSetTcpTimeouts(kConnectMs, kAnswerMs), 0);
  DriverState& state = Driver();
  test::TcpPeer peer;
  state.LinkOpen = true;
  state.TcpMode = true;
  state.ServerHost = "127.0.0.1";
  state.ServerPort = peer.Port();
  peer.Run({{test::ReadFrame(), test::StaySilent()},
            {test::ReadFrame(), test::StaySilent()},
            {test::ReadFrame(), test::StaySilent()}});

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ExecuteCommand(state, 0x09, ParamBlock()), 160);
  const auto waited = std::chrono::steady_clock::now() - start;
  // With these numbers the command must take at least 3 x 150 = 450 ms and less than 3 x 450 +
  // 3000 = 4350 ms.
  EXPECT_GE(waited, std::chrono::milliseconds(kAttempts * kAnswerMs));
  EXPECT_LT(waited, std::chrono::milliseconds(kAttempts * (kConnectMs + kAnswerMs) + 3000));
  EXPECT_EQ(peer.Finish().size(), static_cast<size_t>(kAttempts));
  test::ResetDriver();
}

}  // namespace
}  // namespace dax
