// The command exchange over both links: resends on 4 and 34, NAKs on a bad
// checksum, fresh connections over TCP, and the counts starting anew.
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/serial_link.h"
#include "support/test_support.h"

namespace dax {
namespace {

using test::LastRequest;
using test::MakeAnswer;
using test::MakeBadAnswer;
using test::ReadBytes;
using test::ReadFrame;
using test::Reply;
using test::Script;
using test::StaySilent;

constexpr uint32_t kCode = 0x09;

// A script step pair: read the request, answer with this status. Over the
// serial link a good answer must echo its request's packet identifier.
void Answer(Script& script, uint8_t status, bool good = true, char id = '1') {
  script.push_back(ReadFrame());
  script.push_back(Reply(good ? MakeAnswer(id, kCode, status) : MakeBadAnswer(id, kCode, status)));
}

// No pseudo-terminals on Windows.
#if !defined(_WIN32)
const std::string kNak = "\x15";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class SerialExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SerialOpen(state, peer.Path()));
    ASSERT_EQ(SerialSetTimeoutConstants(state, 300, 0), 0);
  }
  int32_t Run() { return ExecuteCommand(state, kCode, ParamBlock()); }

  DriverState state;
  test::PtyPeer peer;
};

TEST_F(SerialExchangeTest, StatusFourOrThirtyFourSendsTheSameRequestAgain) {
  Script script;
  for (uint8_t status : {4, 4, 0}) Answer(script, status, true, '2');
  for (uint8_t status : {34, 34, 34}) Answer(script, status, true, '3');
  // The next command has its three sendings again.
  for (uint8_t status : {34, 4, 7}) Answer(script, status, true, '4');
  peer.Run(script);

  EXPECT_EQ(Run(), 0);
  const std::string first = LastRequest(state);
  EXPECT_EQ(Run(), 160);
  EXPECT_EQ(state.LastError, 160);
  const std::string second = LastRequest(state);
  EXPECT_EQ(Run(), 7);
  const std::string third = LastRequest(state);
  EXPECT_NE(first[1], second[1]);
  EXPECT_EQ(peer.Finish(), Repeat(first, 3) + Repeat(second, 3) + Repeat(third, 3));
}

TEST_F(SerialExchangeTest, BadChecksumAsksAgainWithNakAtMostThreeTimes) {
  Script script;
  Answer(script, 0, false);
  script.push_back(ReadBytes(1));
  script.push_back(Reply(MakeAnswer('2', kCode, 12)));
  // Four bad answers: three NAKs, then 161 without a resend.
  Answer(script, 0, false);
  for (int i = 0; i < 3; ++i) {
    script.push_back(ReadBytes(1));
    script.push_back(Reply(MakeBadAnswer('1', kCode, 0)));
  }
  // Three NAKs again for the next command.
  Answer(script, 0, false);
  for (int i = 0; i < 2; ++i) {
    script.push_back(ReadBytes(1));
    script.push_back(Reply(MakeBadAnswer('1', kCode, 0)));
  }
  script.push_back(ReadBytes(1));
  script.push_back(Reply(MakeAnswer('4', kCode, 0)));
  peer.Run(script);

  EXPECT_EQ(Run(), 12);
  const std::string first = LastRequest(state);
  EXPECT_EQ(Run(), 161);
  const std::string second = LastRequest(state);
  EXPECT_EQ(Run(), 0);
  const std::string third = LastRequest(state);
  EXPECT_EQ(peer.Finish(), first + kNak + second + Repeat(kNak, 3) + third + Repeat(kNak, 3));
}

// An answer with a good sum that echoes another request (a late answer to an
// earlier command) is skipped without a NAK; a status 4 or 34 is not, since
// it may echo a request the register could not read. However many come, they
// never hold the command past one answer buffer's worth of bytes.
TEST_F(SerialExchangeTest, AnswersOfOtherRequestsAreSkipped) {
  std::string flood;
  while (flood.size() <= kAnswerCapacity) flood += MakeAnswer('1', kCode, 0);
  peer.Run({ReadFrame(), Reply(MakeAnswer('1', kCode, 0) + MakeAnswer('2', 0x30, 0)),
            Reply(MakeAnswer('2', kCode, 7)),  //
            ReadFrame(), Reply(MakeAnswer('9', kCode, 4)), ReadFrame(),
            Reply(MakeAnswer('3', kCode, 0)),  //
            ReadFrame(), Reply(flood)});
  EXPECT_EQ(Run(), 7);
  EXPECT_EQ(state.AnswerBuffer[1], '2');
  const std::string first = LastRequest(state);
  EXPECT_EQ(Run(), 0);
  const std::string second = LastRequest(state);
  EXPECT_EQ(Run(), 0xFC61) << "no answer of its own within the budget";
  const std::string third = LastRequest(state);
  EXPECT_EQ(peer.Finish(), first + second + second + third);
}

// Only the packet identifier is sure to be echoed: a register that answers a
// frame it refused with another command code still answers this request, and
// once nothing better comes within the wait, its status is the result.
TEST_F(SerialExchangeTest, AnswerWithTheRequestsIdentifierAndAnotherCodeEndsTheWait) {
  const struct {
    char request_id;  // as the driver numbers its requests from the start
    char answer_id;
    uint8_t status;
    int32_t result;
  } cases[] = {
      {'2', '2', 1, 1},
      {'3', '3', 6, 6},
      {'4', '1', 1, 0xFC61},  // another request's answer proves nothing
      // A success under another code is an earlier command's, its identifier
      // come round again: this one may not have been carried out.
      {'5', '5', 0, 0xFC61},
  };
  Script script;
  for (const auto& c : cases) {
    script.push_back(ReadFrame());
    script.push_back(Reply(MakeAnswer(c.answer_id, 0x30, c.status)));
  }
  peer.Run(script);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_id);
    EXPECT_EQ(Run(), c.result);
    EXPECT_EQ(LastRequest(state)[1], c.request_id);
    if (c.result != 0xFC61) {
      EXPECT_EQ(state.AnswerBuffer[1], c.answer_id) << "its fields are read";
    }
  }
  peer.Finish();
}

TEST_F(SerialExchangeTest, SilenceEndsAtOnceWithTheReadTimeout) {
  peer.Run({ReadFrame(), StaySilent()});
  EXPECT_EQ(Run(), 0xFC61);
  EXPECT_EQ(state.AnswerLength, 0);
  EXPECT_EQ(peer.Finish(), LastRequest(state));
}

TEST_F(SerialExchangeTest, ClosedLinkRefusesWithoutSending) {
  ASSERT_TRUE(SerialClose(state));
  state.AnswerLength = 3;
  EXPECT_EQ(Run(), 177);
  EXPECT_EQ(state.LastError, 177);
  EXPECT_EQ(state.FrameLength(), 0u);
  EXPECT_EQ(state.PacketId, '1');
  EXPECT_EQ(state.AnswerLength, 3);
  EXPECT_EQ(peer.Finish(), "");
}
#endif

class TcpExchangeTest : public ::testing::Test {
 protected:
  TcpExchangeTest() {
    state.LinkOpen = true;
    state.TcpMode = true;
    state.ServerHost = "127.0.0.1";
    state.ServerPort = peer.Port();
    state.TcpReceiveTimeoutMs = 2000;
  }
  int32_t Run() { return ExecuteCommand(state, kCode, ParamBlock()); }

  DriverState state;
  test::TcpPeer peer;
};

Script Answering(uint8_t status, bool good = true) {
  Script script;
  Answer(script, status, good);
  return script;
}

TEST_F(TcpExchangeTest, EachAttemptIsANewConnectionAndThreeFailuresGive160) {
  peer.Run({
      Answering(4),
      Answering(0),
      // Three failed attempts of any kind: no NAK over TCP, just a new try.
      Answering(0, false),
      {ReadFrame(), test::Close()},
      Answering(34),
      // The next command gets its three attempts again.
      Answering(4),
      Answering(34),
      Answering(5),
  });
  EXPECT_EQ(Run(), 0);
  const std::string first = LastRequest(state);
  EXPECT_EQ(Run(), 160);
  const std::string second = LastRequest(state);
  EXPECT_EQ(Run(), 5);
  const std::string third = LastRequest(state);
  EXPECT_EQ(peer.Finish(),
            (std::vector<std::string>{first, first, second, second, second, third, third, third}));
}

TEST_F(TcpExchangeTest, RefusedThreeTimesGives160) {
  test::RefusingPort refusing;
  state.ServerPort = refusing.Port();
  EXPECT_EQ(Run(), 160);
  EXPECT_EQ(state.LastError, 160);
}

TEST_F(TcpExchangeTest, ClosedLinkConnectsNowhere) {
  state.LinkOpen = false;
  EXPECT_EQ(Run(), 177);
  EXPECT_EQ(state.FrameLength(), 0u);
  EXPECT_TRUE(peer.Finish().empty());
}

}  // namespace
}  // namespace dax
