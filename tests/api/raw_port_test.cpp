// Raw port access over a pseudo-terminal: client frames, unframed writes and
// reads, the status query and its flow control, and the kept status bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/driver_state.h"
#include "platform/serial_port.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

// The tests call the port methods on f and check the result in r, the state behind Driver() and,
// where a peer is used, the exact bytes it saw. Scripted answers are set up with Run before the
// call that needs them, and Finish comes last because it hands back what was received. The request
// below is six pairs of 0x10 and a digit, twelve bytes, which is why the scripts wait for
// ReadBytes(12). The literal is split because "\x100" would be read as one escape.
const std::string kStatusRequest =
    "\x10"
    "0\x10"
    "1\x10"
    "2\x10"
    "3\x10"
    "4\x10"
    "5";

// Reads the flags in the driver's own state, not the settings of the line itself.
bool DsrFlowOn() {
  return (Driver().PortControl.Flags & platform::kFlagOutxDsrFlow) != 0;
}

// Goes by the BSTR's stored length, so text running on past a zero byte would show up in a
// comparison.
std::string Text(BSTR b) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(b); ++i) out.push_back(static_cast<char>(b[i]));
  return out;
}

class RawPortSerialTest : public SerialDeviceTest {};

TEST_F(RawPortSerialTest, WriteCommPadsOrCutsToCount) {
  Open();
  EXPECT_EQ(f.WriteComm(Bstr(u"abc"), 5, &r), S_OK);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(f.WriteComm(Bstr(u"abcdefgh"), 5, &r), S_OK);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(Driver().LastError, 0);
  // 65536 is the first count that no longer fits in 16 bits. Neither refused call adds to the ten
  // bytes expected at the end.
  for (LONG count : {65536, -1}) {
    EXPECT_EQ(f.WriteComm(Bstr(u"abc"), count, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Driver().LastError, 0xF057);
  }
  EXPECT_EQ(peer.Finish(), std::string("abc\0\0abcde", 10));
}

TEST_F(RawPortSerialTest, ReadCommTakesWhatArrivesUpToTheAnswerBuffer) {
  Open();
  Bstr p(u"ignored on entry");
  // Four bytes arrive where ten are asked: the short read still delivers them, and only LastError
  // tells that it ran out.
  peer.Inject("wxyz");
  EXPECT_EQ(f.ReadComm(p.slot(), 10, &r), S_OK);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(Text(p), "wxyz");
  EXPECT_EQ(Driver().LastError, 0xFC61);

  // A zero byte ends the text; the count still has every byte.
  peer.Inject(std::string("ab\0cd", 5));
  EXPECT_EQ(f.ReadComm(p.slot(), 5, &r), S_OK);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(Text(p), "ab");
  EXPECT_EQ(Driver().LastError, 0);

  // More asked than the answer buffer holds: one buffer's worth.
  peer.Inject(std::string(1100, 'q'));
  // 1100 bytes are waiting and 1024 are taken, so 76 stay on the line for the next read.
  EXPECT_EQ(f.ReadComm(p.slot(), 5000, &r), S_OK);
  EXPECT_EQ(r, 1024);
  EXPECT_EQ(Text(p), std::string(1024, 'q'));
  EXPECT_EQ(Driver().LastError, 0);
  EXPECT_EQ(f.ReadComm(p.slot(), 100, &r), S_OK);
  EXPECT_EQ(r, 76);  // the rest
}

// Both directions judge a count alike: outside 0 to 65535 refused with
// 0xF057 before anything changes, 0 a success that moves nothing.
TEST_F(RawPortSerialTest, ReadCommAndWriteCommJudgeACountAlike) {
  Open();
  Bstr p(u"kept");
  peer.Inject("abc");
  // This read leaves a known text and length, which the refused calls below must not disturb.
  ASSERT_EQ(f.ReadComm(p.slot(), 3, &r), S_OK);
  ASSERT_EQ(r, 3);
  // Cut to 16 bits, these would be 65535, 0 and 0 and would pass as valid counts, so the whole
  // value has to be judged.
  for (LONG count : {-1, -65536, 65536}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(f.ReadComm(p.slot(), count, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Driver().LastError, 0xF057);
    EXPECT_EQ(Text(p), "abc");
    EXPECT_EQ(Driver().AnswerLength, 3);
    EXPECT_EQ(f.WriteComm(Bstr(u"x"), count, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Driver().LastError, 0xF057);
  }
  EXPECT_EQ(f.ReadComm(p.slot(), 0, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().LastError, 0);
  // A count of zero empties the text, whereas a refused count kept "abc".
  EXPECT_EQ(Text(p), "");
  EXPECT_EQ(f.WriteComm(Bstr(u"x"), 0, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().LastError, 0);
  EXPECT_EQ(peer.Finish(), "");
}

TEST_F(RawPortSerialTest, DllComWriteSendsCountBytesAndTakesTheAnswer) {
  Open();
  const std::string answer = MakeAnswer('7', 0x09, 0, {"F"});
  // The first frame is three characters and three zero bytes; the second is five characters cut to
  // two. The answers carry the identifier '7', which appears in neither frame, and are still
  // accepted.
  peer.Run({ReadBytes(6), Reply(answer), ReadBytes(2), Reply(MakeAnswer('7', 0x09, 5))});
  // Past the text the frame goes on with zero bytes.
  EXPECT_EQ(f.DllComWrite(Bstr(u"\x02"
                               "AB"),
                          6, &r),
            S_OK);
  EXPECT_EQ(r, 0);
  LONG fields = 0;
  f.GetFldsCount(&fields);
  // The count takes in more than the data: the answer was built with the single field "F".
  EXPECT_EQ(fields, 6);
  EXPECT_EQ(f.DllComWrite(Bstr(u"\x02"
                               "ABCD"),
                          2, &r),
            S_OK);
  // The status inside the answer becomes the result.
  EXPECT_EQ(r, 5);
  EXPECT_EQ(f.DllComWrite(Bstr(u"\x02"), 65536, &r), S_OK);
  EXPECT_EQ(r, 0xF057);
  EXPECT_EQ(peer.Finish(), std::string("\x02"
                                       "AB\0\0\0\x02"
                                       "A",
                                       8));
}

TEST_F(RawPortSerialTest, StatusBytesFromAValidAnswer) {
  Open();
  // The first byte, 0x12, has bits 1 and 4 set, the two bits the failing cases further down leave
  // out. Six bytes arrive, so the seventh kept byte is zero.
  peer.Run({ReadBytes(12), Reply("\x12\x22\x32\x42\x52\x62")});
  EXPECT_EQ(f.GetStatus(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(DsrFlowOn());
  EXPECT_EQ(Driver().StatusBytes, (std::array<uint8_t, 7>{0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0}));
  // Numbers count from one, so 3 is StatusBytes[2].
  EXPECT_EQ(f.GetStatusNum(3, &r), S_OK);
  EXPECT_EQ(r, 0x32);
  EXPECT_EQ(peer.Finish(), kStatusRequest);
}

// Bytes are kept as text: up to and including the first zero byte.
TEST_F(RawPortSerialTest, StatusBytesStopAtTheFirstZero) {
  Open();
  // The nines mark the places the query does not write.
  Driver().StatusBytes = {9, 9, 9, 9, 9, 9, 9};
  // The zero in third place does not make the answer invalid: the query still succeeds, but 0x42
  // and what follows are dropped.
  peer.Run({ReadBytes(12), Reply(std::string("\x12\x22\0\x42\x52\x62", 6))});
  EXPECT_EQ(f.GetStatus(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().StatusBytes, (std::array<uint8_t, 7>{0x12, 0x22, 0, 9, 9, 9, 9}));
  peer.Finish();
}

TEST_F(RawPortSerialTest, AnInvalidAnswerIsAskedOnceMore) {
  Open();
  // 0x02 has bit 1 but lacks bit 4, so the whole request goes out again and the second answer is
  // the one kept.
  peer.Run({ReadBytes(12), Reply("\x02\x22\x32\x42\x52\x62"), ReadBytes(12),
            Reply("\x13\x23\x33\x43\x53\x63")});
  EXPECT_EQ(f.GetStatus(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().StatusBytes[0], 0x13);
  EXPECT_EQ(peer.Finish(), kStatusRequest + kStatusRequest);
}

// Two invalid answers are a failure, not a success, and flow control is
// back on whatever the outcome.
TEST_F(RawPortSerialTest, FailedQueriesKeepTheBytesAndRestoreFlowControl) {
  const std::array<uint8_t, 7> kept{1, 2, 3, 4, 5, 6, 0};
  // When both attempts fail, the result is 164 if the second answer was invalid and 0xFC61 if
  // nothing came at all.
  const struct {
    const char* what;
    Script script;
    LONG result;
  } cases[] = {
      {"bit 4 missing, then bit 1 missing",
       {ReadBytes(12), Reply("\x02\x22\x32\x42\x52\x62"), ReadBytes(12),
        Reply("\x10\x22\x32\x42\x52\x62")},
       164},
      {"no answer twice", {ReadBytes(12), ReadBytes(12)}, 0xFC61},
      {"short, then invalid",
       {ReadBytes(12), Reply("\x12\x22"), ReadBytes(12),
        Reply(std::string("\x00\x01\x02\x03\x04\x05", 6))},
       164},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh line for each case keeps leftover bytes of one from being read by the next.
    PtyPeer line;
    const std::string& path = line.Path();
    ASSERT_EQ(
        f.OpenDLL(Bstr(u"A"), Bstr(u""), Bstr(std::u16string(path.begin(), path.end())), 1, &r),
        S_OK);
    // A short timeout, because two of the cases wait for bytes that never come.
    ASSERT_EQ(f.SetCommTimeoutMs(150, 0, &r), S_OK);
    Driver().StatusBytes = kept;
    line.Run(c.script);
    EXPECT_EQ(f.GetStatus(&r), S_OK);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Driver().LastError, c.result);
    EXPECT_EQ(Driver().StatusBytes, kept);
    EXPECT_TRUE(DsrFlowOn());
    f.CloseDLL(&r);
    EXPECT_EQ(line.Finish(), kStatusRequest + kStatusRequest);
  }
}

class RawPortTcpTest : public DeviceRequestTest {};

TEST_F(RawPortTcpTest, PortMethodsFindNoPortAndFramesGoOverTcp) {
  EXPECT_EQ(f.WriteComm(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 0);
  // Without a port, writing and reading fail with different codes, 0xF006 here and 0xF806 below.
  EXPECT_EQ(Driver().LastError, 0xF006);
  Bstr p(u"ignored on entry");
  EXPECT_EQ(f.ReadComm(p.slot(), 3, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().LastError, 0xF806);
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type. A count of zero succeeds even without a port.
  for (auto* call : {+[](TFunc&t, LONG*out) { return t.WriteComm(Bstr(u"abc"), 0, out); },
                     +[](TFunc&t, LONG*out) {
                       Bstr q(u"");
                       return t.ReadComm(q.slot(), 0, out);
                     }}) {
    EXPECT_EQ(call(f, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Driver().LastError, 0);
  }
  EXPECT_EQ(f.GetStatus(&r), S_OK);
  EXPECT_EQ(r, 0xF006);

  TcpPeer peer;
  Driver().ServerPort = peer.Port();
  peer.Run({{ReadBytes(3), Reply(MakeAnswer('1', 0, 0))}});
  // Unlike the port methods, this one follows the link in use and gets its answer over TCP.
  EXPECT_EQ(f.DllComWrite(Bstr(u"\x02"
                               "xy"),
                          3, &r),
            S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{"\x02"
                                                    "xy"});
}

class StatusBytesTest : public DriverTest {};

TEST_F(StatusBytesTest, NumbersOutsideOneToSevenReadZero) {
  DriverState& s = Driver();
  s.StatusBytes = {0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0};
  // A marker value: reading a status byte must leave the last error alone.
  s.LastError = 55;
  TFunc f;
  LONG r = -1;
  const struct {
    LONG num, value;
  } cases[] = {{1, 0x12}, {6, 0x62}, {7, 0}, {0, 0}, {8, 0}, {-1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.GetStatusNum(c.num, &r), S_OK);
    EXPECT_EQ(r, c.value) << c.num;
  }
  EXPECT_EQ(s.LastError, 55);
}

TEST_F(StatusBytesTest, CheckStatusNumTestsBitsZeroToFifteen) {
  TFunc f;
  LONG r = 0;
  const struct {
    LONG value, bit, result;
  } cases[] = {{5, 0, 1}, {5, 1, 0}, {5, 16, -1}, {5, -1, -1}, {0x8000, 15, 1}, {-1, 31, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.CheckStatusNum(c.value, c.bit, &r), S_OK);
    EXPECT_EQ(r, c.result) << c.value << " bit " << c.bit;
  }
}

class RawPortWithoutLinkTest : public DriverTest {};

TEST_F(RawPortWithoutLinkTest, RefusalsAndWhatTheyLeave) {
  DriverState& s = Driver();
  s.StatusBytes = {1, 2, 3, 4, 5, 6, 0};
  // Planted so that the refused read below has a recognisable count to return.
  s.AnswerLength = 7;
  TFunc f;
  LONG r = -1;
  EXPECT_EQ(f.WriteComm(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 0);
  // With no link at all the code is 177, not the 0xF006 given over TCP.
  EXPECT_EQ(s.LastError, 177);

  Bstr p(u"stale");
  // This refusal differs from that of a bad count, which returns 0 and keeps the text.
  EXPECT_EQ(f.ReadComm(p.slot(), 4, &r), S_OK);
  EXPECT_EQ(r, 7);  // the previous count
  EXPECT_EQ(s.LastError, 177);
  EXPECT_EQ(SysStringLen(p), 0u);

  // No port: the status query fails at its first step and keeps the bytes.
  EXPECT_EQ(f.GetStatus(&r), S_OK);
  EXPECT_EQ(r, 0xF006);
  EXPECT_EQ(s.StatusBytes, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 0}));

  // A client frame is not checked against the link: it fails to go out.
  EXPECT_EQ(f.DllComWrite(Bstr(u"\x02"
                               "1"),
                          2, &r),
            S_OK);
  EXPECT_EQ(r, 160);
}

}  // namespace
}  // namespace dax::test
