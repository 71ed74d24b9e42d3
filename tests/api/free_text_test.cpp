// Free-text documents over a pseudo-terminal and TCP: the whole text in one
// call, chunks written without waiting, the end mark exchanged, the code
// pages of the chunk methods, and the final-chunk rule kept inside the text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/driver_state.h"
#include "platform/code_pages.h"
#include "platform/tcp_socket.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

const std::string kEndMark = "\x1B\x1B";

std::string Ansi(std::u16string_view text) {
  return codepage::WideToAnsi(text);
}

// The request frame of command 0x70 as it opens a document.
std::string OpeningFrame(const std::string& received) {
  return received.substr(0, received.find('\x03') + 5);
}

class FreeTextSerialTest : public SerialDeviceTest {};

TEST_F(FreeTextSerialTest, WholeTextInOneCall) {
  Open();
  const std::string answer = MakeAnswer('2', 0x70, 0);
  peer.Run({ReadFrame(), Reply(answer), ReadBytes(7), Reply(answer)});
  EXPECT_EQ(f.FreeDoc(Bstr(u"Текст\x1B\x1B"), 7, &r), S_OK);
  EXPECT_EQ(r, 0);
  const std::string received = peer.Finish();
  const std::string frame = OpeningFrame(received);
  EXPECT_EQ(ParseRequest(frame), Expect("70", ""));
  EXPECT_EQ(received.substr(frame.size()), Ansi(u"Текст") + kEndMark);
}

TEST_F(FreeTextSerialTest, RefusedModeSendsNoText) {
  Open();
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x70, 13))});
  EXPECT_EQ(f.FreeDoc(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 13);
  const std::string received = peer.Finish();
  EXPECT_EQ(received, OpeningFrame(received));
}

// Chunks bypass the frames: ANSI for PrintFDoc, OEM for the two OEM forms,
// whatever ConvertToOem says.
TEST_F(FreeTextSerialTest, ChunksInTheirCodePagesThenTheEndMark) {
  for (LONG flag_oem : {0, 1}) {
    SCOPED_TRACE(flag_oem);
    PtyPeer line;
    const std::string& path = line.Path();
    ASSERT_EQ(f.OpenDLL(Bstr(u"A"), Bstr(u""), Bstr(std::u16string(path.begin(), path.end())),
                        flag_oem, &r),
              S_OK);
    const std::string answer = MakeAnswer(static_cast<char>(Driver().PacketId + 1), 0x70, 0);
    line.Run({ReadFrame(), Reply(answer), ReadBytes(5 + 6 + 6 + 3 + 2 + 2), Reply(answer)});
    EXPECT_EQ(f.OpenFDoc(&r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.OpenFDoc(&r), S_OK);  // open already: nothing sent
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.PrintFDoc(Bstr(u"abc"), 5, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.PrintFDoc(Bstr(u"nothing"), 0, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.PrintFDoc(Bstr(u"Привет"), 6, &r), S_OK);
    EXPECT_EQ(f.PrintOEMDoc(Bstr(u"Привет"), 6, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.PrintOEMCRLFDoc(Bstr(u"Да!"), 3, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(Driver().FreeDocOpen);
    EXPECT_EQ(f.CloseFDoc(&r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(Driver().FreeDocOpen);
    f.CloseDLL(&r);
    const std::string received = line.Finish();
    const std::string frame = OpeningFrame(received);
    EXPECT_EQ(received.substr(frame.size()), std::string("abc\0\0", 5) + Ansi(u"Привет") +
                                                 Oem(u"Привет") + Oem(u"Да!") + "\r\n" + kEndMark);
  }
}

// A chunk whose bytes end with the end mark (or the end mark and one byte
// more) is the last: it is exchanged, ends the document, and gets no CR LF.
TEST_F(FreeTextSerialTest, FinalChunkIsExchangedAndClosesTheDocument) {
  const std::pair<std::u16string, LONG> finals[] = {{u"ab\x1B\x1B", 4}, {u"ab\x1B\x1B\r", 5}};
  Open();
  std::vector<Step> script;
  char id = '2';
  for (const auto& [text, len] : finals) {
    const std::string answer = MakeAnswer(id++, 0x70, 0);
    script.insert(script.end(),
                  {ReadFrame(), Reply(answer), ReadBytes(static_cast<size_t>(len)), Reply(answer)});
  }
  peer.Run(script);
  std::string expected;
  for (const auto& [text, len] : finals) {
    ASSERT_EQ(f.OpenFDoc(&r), S_OK);
    EXPECT_EQ(f.PrintOEMCRLFDoc(Bstr(text), len, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(Driver().FreeDocOpen);
    // Closed: further chunks are refused.
    EXPECT_EQ(f.PrintFDoc(Bstr(u"x"), 1, &r), S_OK);
    EXPECT_EQ(r, 179);
    expected += std::string(reinterpret_cast<const char*>(Driver().FrameBuffer.data()),
                            Driver().FrameLength()) +
                std::string(text.begin(), text.end());
  }
  EXPECT_EQ(peer.Finish(), expected);
}

// An end mark inside a chunk, or a 16-bit unit 0x1B1B, does not end it.
TEST_F(FreeTextSerialTest, EndMarkInsideAChunkIsJustText) {
  Open();
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x70, 0))});
  ASSERT_EQ(f.OpenFDoc(&r), S_OK);
  EXPECT_EQ(f.PrintFDoc(Bstr(u"a\x1B\x1B"
                             u"bc"),
                        5, &r),
            S_OK);
  EXPECT_EQ(f.PrintFDoc(Bstr(u"ab\x1B1B"
                             u"c"),
                        5, &r),
            S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(Driver().FreeDocOpen);
  const std::string received = peer.Finish();
  EXPECT_EQ(received.substr(OpeningFrame(received).size()), std::string("a\x1B\x1B"
                                                                        "bc") +
                                                                std::string("ab?c\0", 5));
}

// Len - 3 at or past the end of the text: not looked at, not final.
TEST_F(FreeTextSerialTest, FinalChunkRuleNeverLooksPastTheText) {
  Open();
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x70, 0))});
  ASSERT_EQ(f.OpenFDoc(&r), S_OK);
  EXPECT_EQ(f.PrintFDoc(Bstr(u"\x1B1B"), 4, &r), S_OK);
  EXPECT_EQ(f.PrintFDoc(Bstr(u""), 3, &r), S_OK);
  EXPECT_EQ(f.PrintFDoc(Bstr(), 3, &r), S_OK);
  EXPECT_EQ(f.PrintOEMCRLFDoc(Bstr(u"\x1B1B\x1B1B"), 2, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(Driver().FreeDocOpen);
  const std::string received = peer.Finish();
  EXPECT_EQ(received.substr(OpeningFrame(received).size()),
            std::string("?\0\0\0", 4) + std::string(6, '\0') + "??\r\n");
}

TEST_F(FreeTextSerialTest, UnansweredEndMarkStillClosesTheDocument) {
  Open();
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x70, 0)), ReadBytes(2)});
  ASSERT_EQ(f.OpenFDoc(&r), S_OK);
  EXPECT_EQ(f.CloseFDoc(&r), S_OK);
  EXPECT_EQ(r, 0xFC61);
  EXPECT_FALSE(Driver().FreeDocOpen);
  // Nothing open: nothing sent, the last code delivered again.
  EXPECT_EQ(f.CloseFDoc(&r), S_OK);
  EXPECT_EQ(r, 0xFC61);
  const std::string received = peer.Finish();
  EXPECT_EQ(received.substr(OpeningFrame(received).size()), kEndMark);
}

TEST_F(FreeTextSerialTest, LengthsBeyondSixteenBitsAreRefused) {
  Open();
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x70, 0))});
  ASSERT_EQ(f.OpenFDoc(&r), S_OK);
  for (LONG len : {65536, -1}) {
    EXPECT_EQ(f.PrintFDoc(Bstr(u"abc"), len, &r), S_OK);
    EXPECT_EQ(r, 0xF057);
    EXPECT_EQ(f.PrintOEMCRLFDoc(Bstr(u"abc"), len, &r), S_OK);
    EXPECT_EQ(r, 0xF057);
    EXPECT_EQ(f.FreeDoc(Bstr(u"abc"), len, &r), S_OK);
    EXPECT_EQ(r, 0xF057);
  }
  EXPECT_TRUE(Driver().FreeDocOpen);
  const std::string received = peer.Finish();
  EXPECT_EQ(received, OpeningFrame(received));
}

class FreeTextTcpTest : public DeviceRequestTest {
 protected:
  // The calls that exchange free text, each with the bytes it exchanges.
  struct ExchangingCall {
    const char* name;
    bool open_first;
    std::function<void()> call;
    std::string text;
  };
  std::vector<ExchangingCall> ExchangingCalls() {
    const std::string line = "Line one\r\n" + kEndMark;
    return {
        {"final chunk", true, [this] { f.PrintFDoc(Bstr(u"Line one\r\n\x1B\x1B"), 12, &r); }, line},
        {"end mark", true, [this] { f.CloseFDoc(&r); }, kEndMark},
        {"whole text", false, [this] { f.FreeDoc(Bstr(u"Line one\r\n"), 10, &r); }, "Line one\r\n"},
    };
  }
};

TEST_F(FreeTextTcpTest, ChunksAreSendOnlyConnectionsAndTheEndMarkAnExchange) {
  TcpPeer peer;
  Driver().ServerPort = peer.Port();
  const std::string answer = MakeAnswer('2', 0x70, 0);
  peer.Run({{ReadFrame(), Reply(answer)}, {ReadBytes(3)}, {ReadBytes(2), Reply(answer)}});
  EXPECT_EQ(f.OpenFDoc(&r), S_OK);
  EXPECT_EQ(f.PrintFDoc(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(f.CloseFDoc(&r), S_OK);
  EXPECT_EQ(r, 0);
  const std::vector<std::string> received = peer.Finish();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(ParseRequest(received[0]), Expect("70", ""));
  EXPECT_EQ(received[1], "abc");
  EXPECT_EQ(received[2], kEndMark);
}

// Exchanged free text carries no packet identifier, so a resend would print
// it again: whichever call exchanges it, a lost answer costs one connection
// and gives 160.
TEST_F(FreeTextTcpTest, ExchangedTextGoesOutOnceWhenItsAnswerIsLost) {
  for (const auto& c : ExchangingCalls()) {
    SCOPED_TRACE(c.name);
    TcpPeer peer;
    Driver().ServerPort = peer.Port();
    // Command 0x70 opens the mode in every case; the text has a connection of its own.
    peer.Run({{ReadFrame(), Reply(MakeAnswer('2', 0x70, 0))}, {ReadBytes(c.text.size()), Close()}});
    if (c.open_first) {
      ASSERT_EQ(f.OpenFDoc(&r), S_OK);
      ASSERT_EQ(r, 0);
    }
    c.call();
    EXPECT_EQ(r, 160);
    EXPECT_FALSE(Driver().FreeDocOpen);
    const std::vector<std::string> received = peer.Finish();
    ASSERT_EQ(received.size(), 2u) << "the text went out again";
    EXPECT_EQ(received[1], c.text);
  }
}

// A register that carried out command 0x70 takes what follows as text: the
// frame sent again after its answer was lost would print. Refused
// connections carried nothing and are tried again as for any request.
TEST_F(FreeTextTcpTest, TheOpeningFrameGoesOutOnceWhenItsAnswerIsLost) {
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"OpenFDoc", [this] { f.OpenFDoc(&r); }},
      {"FreeDoc", [this] { f.FreeDoc(Bstr(u"Line one\r\n"), 10, &r); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    TcpPeer peer;
    Driver().ServerPort = peer.Port();
    peer.Run({{ReadFrame(), Close()}});
    c.call();
    EXPECT_EQ(r, 160);
    EXPECT_FALSE(Driver().FreeDocOpen);
    const std::vector<std::string> received = peer.Finish();
    ASSERT_EQ(received.size(), 1u) << "the opening frame went out again";
    EXPECT_EQ(ParseRequest(received[0]), Expect("70", ""));
  }
}

// Over TCP, text whose bytes may have reached the register goes out once;
// sendings that left nothing are made again as for any request, and when the
// end mark never left the document stays open, since the register still
// takes text. Either way CloseFDoc brings the register back to commands.
TEST_F(FreeTextTcpTest, TextGoesOutOnceOnlyWhenItMayHaveReachedTheRegister) {
  const std::vector<ExchangingCall> calls = ExchangingCalls();
  enum class Fault { Refused, ResetBeforeAnswer, AnswerLost, Status4 };
  const struct {
    const char* name;
    Fault fault;
    int connections;
    bool stays_open;
  } faults[] = {
      {"refused", Fault::Refused, 3, true},
      {"reset after the bytes arrived", Fault::ResetBeforeAnswer, 1, false},
      {"answer lost after the mark", Fault::AnswerLost, 1, false},
      {"status 4", Fault::Status4, 1, false},
  };
  const std::string answer = MakeAnswer('1', 0x70, 0);
  for (const auto& c : calls) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(c.name) + ", " + fault.name);
      TcpPeer peer;
      DriverState& s = Driver();
      // The connections of the call, counted as the names looked up; FreeDoc
      // opens the mode in its first. Refused ones go to 127.0.0.2, where the
      // peer does not listen.
      const int opening = c.open_first ? 0 : 1;
      int connections = 0;
      bool refusing = false;
      s.ServerHost = "localhost";
      s.ServerPort = peer.Port();
      s.Resolver = [&](const std::string&) {
        ++connections;
        return refusing && connections > opening ? platform::ParseIPv4("127.0.0.2")
                                                 : LoopbackAddress();
      };
      std::vector<Script> scripts = {{ReadFrame(), Reply(answer)}};
      switch (fault.fault) {
        case Fault::Refused:
          break;
        case Fault::ResetBeforeAnswer:
          scripts.push_back({ReadBytes(c.text.size()), Reset()});
          break;
        case Fault::AnswerLost:
          scripts.push_back({ReadBytes(c.text.size()), Close()});
          break;
        case Fault::Status4:
          scripts.push_back({ReadBytes(c.text.size()), Reply(MakeAnswer('1', 0x70, 4))});
          break;
      }
      if (fault.stays_open) scripts.push_back({ReadBytes(kEndMark.size()), Reply(answer)});
      scripts.push_back({ReadFrame(), Reply(MakeAnswer('1', 0x30, 0))});
      peer.Run(scripts);

      if (c.open_first) {
        ASSERT_EQ(DAX(OpenFDoc), 0);
      }
      refusing = fault.fault == Fault::Refused;
      connections = 0;
      c.call();
      refusing = false;
      EXPECT_EQ(r, 160);
      EXPECT_EQ(connections, opening + fault.connections);
      EXPECT_EQ(s.FreeDocOpen, fault.stays_open);
      EXPECT_EQ(DAX(CloseFDoc), fault.stays_open ? 0 : 160) << "the end mark sent again";
      EXPECT_FALSE(s.FreeDocOpen);
      EXPECT_EQ(DAX(XReport), 0);

      const std::vector<std::string> received = peer.Finish();
      ASSERT_EQ(received.size(), scripts.size());
      // The connection after the opening one: the text, or the end mark sent again.
      EXPECT_EQ(received[1], fault.stays_open ? kEndMark : c.text);
      EXPECT_EQ(ParseRequest(received.back()), Expect("30", kStamp));
    }
  }
}

class FreeTextWithoutLinkTest : public DriverTest {};

TEST_F(FreeTextWithoutLinkTest, DocumentStaysClosedAndChunksAreRefused) {
  TFunc f;
  LONG r = -1;
  EXPECT_EQ(f.OpenFDoc(&r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_FALSE(Driver().FreeDocOpen);
  for (auto method : {&TFunc::PrintFDoc, &TFunc::PrintOEMDoc, &TFunc::PrintOEMCRLFDoc}) {
    EXPECT_EQ((f.*method)(Bstr(u"abc"), 3, &r), S_OK);
    EXPECT_EQ(r, 179);
  }
  EXPECT_EQ(f.CloseFDoc(&r), S_OK);
  EXPECT_EQ(r, 179);
  EXPECT_EQ(f.FreeDoc(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 177);
}

}  // namespace
}  // namespace dax::test
