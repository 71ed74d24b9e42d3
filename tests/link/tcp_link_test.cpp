// The TCP link against a scripted peer on loopback.
#include "link/tcp_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "api/func.h"
#include "support/test_support.h"

namespace dax {
namespace {

using test::Close;
using test::MakeAnswer;
using test::ReadBytes;
using test::ReadFrame;
using test::Reply;
using test::StaySilent;
using test::TcpPeer;

// A hex escape takes in every hex digit that follows it, so the literal is split after \x03.
// Joined up, the B, C and both zeros would become part of the escape, and the four characters
// after ETX would be lost.
const std::string kRequest =
    "\x02"
    "PONI209\x1C\x03"
    "BC00";

// Takes exactly AnswerLength bytes and does not stop at a zero, so a wrong length shows up as a
// wrong string.
std::string Answer(const DriverState& s) {
  return std::string(reinterpret_cast<const char*>(s.AnswerBuffer.data()), s.AnswerLength);
}

class TcpLinkTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so the peer already has its port here although it
  // is declared after the state.
  TcpLinkTest() {
    state.ServerHost = "127.0.0.1";
    state.ServerPort = peer.Port();
    state.TcpConnectTimeoutMs = 2000;
    state.TcpReceiveTimeoutMs = 2000;
    // Each name is recorded, so a test can tell a look-up that failed from one that was not made.
    // Only register.test resolves; any other name gives kAddressNone.
    state.Resolver = [this](const std::string& name) {
      looked_up.push_back(name);
      return name == "register.test" ? test::LoopbackAddress() : kAddressNone;
    };
  }

  int32_t Exchange(uint8_t mode = kTcpSend | kTcpReceive) {
    return TcpExchange(state, reinterpret_cast<const uint8_t*>(kRequest.data()),
                       static_cast<int32_t>(kRequest.size()), mode);
  }

  DriverState state;
  TcpPeer peer;
  std::vector<std::string> looked_up;
};

TEST_F(TcpLinkTest, DottedAddressIsUsedWithoutALookUp) {
  const std::string answer = MakeAnswer('2', 0x09, 0, {"abc"});
  std::vector<std::pair<TraceDirection, std::string>> seen;
  // The trace must see each direction once, as one whole message: the request going out, then the
  // answer coming in.
  state.Trace = [&](TraceDirection d, std::span<const uint8_t> bytes) {
    seen.emplace_back(d, std::string(bytes.begin(), bytes.end()));
  };
  peer.Run({{ReadFrame(), Reply(answer)}});
  EXPECT_EQ(Exchange(), 0);
  EXPECT_EQ(state.LastError, 0);
  EXPECT_EQ(Answer(state), answer);
  // The byte after the answer is zero, so the buffer can also be read as a C string.
  EXPECT_EQ(state.AnswerBuffer[answer.size()], 0);
  EXPECT_TRUE(looked_up.empty());
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{kRequest});
  const std::vector<std::pair<TraceDirection, std::string>> expected = {
      {TraceDirection::Out, kRequest}, {TraceDirection::In, answer}};
  EXPECT_EQ(seen, expected);
}

TEST_F(TcpLinkTest, NamesGoThroughTheResolverAndAnUnknownOneConnectsNowhere) {
  const std::string answer = MakeAnswer('2', 0x09, 0);
  peer.Run({{ReadFrame(), Reply(answer)}});
  state.ServerHost = "register.test";
  EXPECT_EQ(Exchange(), 0);
  EXPECT_EQ(Answer(state), answer);

  state.ServerHost = "nowhere.test";
  // A failed look-up returns the Windows Sockets host-not-found number and stores the same number
  // in LastError. The peer's single request below comes from the first exchange.
  EXPECT_EQ(Exchange(), 11001);
  EXPECT_EQ(state.LastError, 11001);
  EXPECT_EQ(looked_up, (std::vector<std::string>{"register.test", "nowhere.test"}));
  EXPECT_EQ(peer.Finish().size(), 1u);
}

TEST_F(TcpLinkTest, SendOnlyLeavesTheAnswerAloneAndReportsRefusal) {
  // Marks the buffer and the length with values no exchange here would produce, so any write to
  // them shows. The last element goes back to zero because it lies past the 1024 answer bytes and
  // holds the terminator.
  state.AnswerBuffer.fill('z');
  state.AnswerBuffer.back() = 0;
  state.AnswerLength = 7;
  peer.Run({{ReadFrame()}});
  EXPECT_EQ(Exchange(kTcpSend), 0);
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{kRequest});

  test::RefusingPort refusing;
  state.ServerPort = refusing.Port();
  // Even a refused connection must not clear the earlier answer when only sending was asked for.
  EXPECT_EQ(Exchange(kTcpSend), 10061);
  EXPECT_EQ(state.LastError, 10061);
  EXPECT_EQ(state.AnswerLength, 7);
  EXPECT_EQ(state.AnswerBuffer[0], 'z');
  EXPECT_EQ(state.AnswerBuffer[1023], 'z');
}

TEST_F(TcpLinkTest, ReceiveEndsOnlyAtAFrameEndOrWithAFailureCode) {
  const std::string answer = MakeAnswer('3', 0x09, 0, {"field"});
  // The cut falls inside the four bytes that follow ETX. The first segment thus already holds ETX,
  // and the receive must still wait for the last three bytes.
  const std::string head = answer.substr(0, answer.size() - 3);
  const std::string tail = answer.substr(answer.size() - 3);
  struct Case {
    const char* name;
    test::Script script;
    int32_t code;
    std::string received;
  };
  // Each row gives the result code and the bytes that must remain in the buffer, since a failed
  // receive keeps what arrived. In the full-buffer row 1100 bytes are sent, 1024 are kept and the
  // result is 164.
  const Case cases[] = {
      {"several segments", {ReadFrame(), Reply(head), Reply(tail)}, 0, answer},
      {"closed before the end", {ReadFrame(), Reply(head), Close()}, 10054, head},
      // A segment that runs past the four bytes after ETX does not end it.
      {"bytes past the end", {ReadFrame(), Reply(answer + "X"), Close()}, 10054, answer + "X"},
      {"no frame end in a full buffer",
       {ReadFrame(), Reply(std::string(1100, 'x'))},
       164,
       std::string(1024, 'x')},
      {"silence", {ReadFrame(), StaySilent()}, 10060, ""},
  };
  state.TcpReceiveTimeoutMs = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each row keeps a connection that one script closed or left silent out of the
    // next row.
    TcpPeer one;
    state.ServerPort = one.Port();
    one.Run({c.script});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(), c.code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Answer(state), c.received);
    // Index kAnswerCapacity is one past the answer bytes, so the terminator must survive even the
    // row that fills all 1024.
    EXPECT_EQ(state.AnswerBuffer[kAnswerCapacity], 0);
    EXPECT_EQ(one.Finish(), std::vector<std::string>{kRequest});
  }
}

TEST(TcpPortTest, OnlyTheLowSixteenBitsOfThePortCount) {
  test::ResetDriver();
  TcpPeer peer;
  peer.Run({{ReadFrame(), Reply(MakeAnswer('2', 0x01, 0))}});
  BSTR name = SysAllocString(u"op");
  BSTR password = SysAllocString(u"PONI");
  BSTR host = SysAllocString(u"127.0.0.1");
  TFunc func;
  // Starts at -1, so a zero afterwards must have been written by the call.
  LONG result = -1;
  // Adding 65536 sets only bit 16. The low sixteen bits still equal the peer's port, and the
  // command must reach it.
  ASSERT_EQ(func.OpenTCPDLL(name, password, host, peer.Port() + 65536, 1, &result), S_OK);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(func.StartSeans(&result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{test::LastRequest(Driver())});
  SysFreeString(name);
  SysFreeString(password);
  SysFreeString(host);
  test::ResetDriver();
}

}  // namespace
}  // namespace dax
