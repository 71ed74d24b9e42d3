// Raw commands: the parameter block taken from a text, which the driver
// never reads past nor follows an address out of; the decoding check of
// GNRunCommand; the last request and answer as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_requests.h"

namespace dax::test {
namespace {

class RawCommandRequestTest : public DeviceRequestTest {};

TEST_F(RawCommandRequestTest, CodeIsTheLowByteAndTheTextIsTheBlock) {
  EXPECT_EQ(Sent([&] { f.GRunCommand(9, Bstr(u""), &r); }), Expect("09", ""));
  EXPECT_EQ(Sent([&] { f.GRunCommand(0x130, Bstr(u""), &r); }), Expect("30", kStamp));
  // The word 5 is the two bytes 05 00; the 07 after them lies past the block.
  EXPECT_EQ(Sent([&] { f.GRunCommand(0x8C, Bstr(std::u16string(u"\x05\x00\x07", 3)), &r); }),
            Expect("8C", Fs({"0500"})));
  // Command 0x44 (byte, byte, word) from two characters: the word reads as zero.
  EXPECT_EQ(Sent([&] { f.GRunCommand(0x44, Bstr(u"\x0A\x41"), &r); }),
            Expect("44", Fs({"0A", "41", "0000"})));
}

// A type-32 slot carries bytes as hex digits: its zeros go out as 00, with
// the length the block declares, through both raw methods.
TEST_F(RawCommandRequestTest, TypeThirtyTwoBytesKeepTheirZeros) {
  const std::u16string block(
      u"\x01\x04"
      u"A\0B\0",
      6);
  const Request expected = Expect("81", Fs({"01", "04", "41", "00", "42", "00"}));
  EXPECT_EQ(Sent([&] { f.GRunCommand(0x81, Bstr(block), &r); }), expected);
  EXPECT_EQ(Sent([&] {
              Bstr command_o;
              f.GNRunCommand(0x81, Bstr(block), command_o.slot(), &r);
            }),
            expected);
  // A zero before a byte slot no longer hides it.
  EXPECT_EQ(Sent([&] { f.GRunCommand(0x44, Bstr(std::u16string(u"\0\x41\x05\x00", 4)), &r); }),
            Expect("44", Fs({"00", "41", "0500"})));
}

TEST_F(RawCommandRequestTest, ShortTextsReadAsZeroAndReferencesAsEmpty) {
  // 0x10 ends in a reference slot. A short text reads as zeros after its end.
  EXPECT_EQ(Sent([&] {
              f.GRunCommand(0x10,
                            Bstr(u"\x01\x02"
                                 "AB"),
                            &r);
            }),
            Expect("10", kStamp + Fs({"01", "AB", "", "", "00", ""})));
  // Bytes where the reference sits are not followed as an address.
  std::u16string block(1 + 3 * 17 + 1 + 31, u'\x01');
  block += u"\x11\x22\x33\x44";
  EXPECT_EQ(Sent([&] { f.GRunCommand(0x10, Bstr(block), &r); }),
            Expect("10", kStamp + Fs({"01", "\x01", "\x01", "\x01", "01", "\x01"})));
  // The record list of a slip command: its count byte is there, its
  // reference is not, so the list goes out empty.
  const Request slip = Sent([&] { f.GRunCommand(0x71, Bstr(std::u16string(200, u'\x05')), &r); });
  ASSERT_TRUE(slip.ok);
  EXPECT_EQ(slip.code, "71");
  EXPECT_EQ(slip.fields.substr(slip.fields.size() - 4),
            "\x1C"
            "00\x1C");
}

TEST_F(RawCommandRequestTest, RefusedCodeSendsNothingAndEmptiesTheCommand) {
  TcpPeer peer;
  Driver().ServerPort = peer.Port();
  peer.Run({});
  EXPECT_EQ(f.GRunCommand(0x50, Bstr(u"x"), &r), S_OK);
  EXPECT_EQ(r, 6);
  Bstr command;
  ASSERT_EQ(f.GetCommand(command.slot()), S_OK);
  EXPECT_EQ(SysStringLen(command), 0u);
  EXPECT_TRUE(peer.Finish().empty());
}

// GetDate's answer list is a date of 6 and a time of 4 characters.
TEST_F(RawCommandRequestTest, DecodingOnlyWhenCommandOIsGiven) {
  const std::string too_few = MakeAnswer('1', 0x43, 0, {});
  const std::string enough = MakeAnswer('1', 0x43, 0, {"030227", "0905"});
  const struct {
    std::string answer;
    const char16_t* command_o;
    LONG result;
  } cases[] = {{too_few, u"", 0}, {too_few, u"x", 164}, {enough, u"x", 0}};
  for (const auto& c : cases) {
    TcpPeer peer;
    Driver().ServerPort = peer.Port();
    peer.Run({{ReadFrame(), Reply(c.answer)}});
    Bstr command_o(c.command_o);
    const BSTR before = command_o;
    EXPECT_EQ(f.GNRunCommand(0x43, Bstr(u""), command_o.slot(), &r), S_OK);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(Driver().LastError, c.result);
    EXPECT_EQ(static_cast<BSTR>(command_o), before);  // handed back unchanged
    peer.Finish();
  }
}

TEST_F(RawCommandRequestTest, LastRequestAndAnswerAsText) {
  const std::string answer = MakeAnswer('2', 0x09, 0, {"AB"});
  TcpPeer peer;
  Driver().ServerPort = peer.Port();
  peer.Run({{ReadFrame(), Reply(answer)}});
  EXPECT_EQ(f.GRunCommand(9, Bstr(u""), &r), S_OK);
  const std::vector<std::string> received = peer.Finish();
  ASSERT_EQ(received.size(), 1u);
  const std::string& request = received[0];
  Bstr command, last;
  ASSERT_EQ(f.GetCommand(command.slot()), S_OK);
  ASSERT_EQ(f.GetAnswer(last.slot()), S_OK);
  EXPECT_EQ(command.Text(), std::u16string(request.begin(), request.end()));
  EXPECT_EQ(last.Text(), std::u16string(answer.begin(), answer.end()));
}

// No pseudo-terminals on Windows.
#if !defined(_WIN32)
class RawCommandSerialTest : public SerialDeviceTest {};

// The repeated answer replaces the last one; its identifier tells whether it
// answers the last request built.
TEST_F(RawCommandSerialTest, RepeatedAnswersOverThePort) {
  Open();
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x09, 0)),          //
            ReadBytes(1), Reply(MakeAnswer('2', 0x09, 0, {"R"})),  //
            ReadBytes(1), Reply(MakeAnswer('9', 0x09, 0)),         //
            ReadBytes(1), Reply(MakeAnswer('9', 0x09, 12)),        //
            ReadBytes(1), Reply(MakeAnswer('2', 0x09, 12))});
  ASSERT_EQ(f.GRunCommand(9, Bstr(u""), &r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(f.GetLastAnswer(&r), S_OK);
  EXPECT_EQ(r, 1);
  Bstr field;
  ASSERT_EQ(f.GetFldStr(5, field.slot()), S_OK);
  EXPECT_EQ(field.Text(), u"R");
  EXPECT_EQ(f.GetLastAnswer(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(f.GetSerialAnswer(&r), S_OK);
  EXPECT_EQ(r, 12);
  // A repeated answer that carries an error is no answer to compare.
  EXPECT_EQ(f.GetLastAnswer(&r), S_OK);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Driver().LastError, 12);
  const std::string received = peer.Finish();
  EXPECT_EQ(ParseRequest(received.substr(0, received.size() - 4)), Expect("09", ""));
  EXPECT_EQ(received.substr(received.size() - 4), "\x15\x15\x15\x15");
}
#endif

class RawCommandsAfterLoadTest : public DriverTest {};

TEST_F(RawCommandsAfterLoadTest, RawCommandsBeforeAnythingWasSent) {
  TFunc f;
  Bstr command, answer;
  ASSERT_EQ(f.GetCommand(command.slot()), S_OK);
  ASSERT_EQ(f.GetAnswer(answer.slot()), S_OK);
  EXPECT_EQ(SysStringLen(command), 0u);
  EXPECT_EQ(SysStringLen(answer), 0u);
  LONG r = 0;
  EXPECT_EQ(f.GetLastAnswer(&r), S_OK);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Driver().LastError, 177);
  // No link: the repeat request cannot be written.
  EXPECT_EQ(f.GetSerialAnswer(&r), S_OK);
  EXPECT_EQ(r, 160);
}

}  // namespace
}  // namespace dax::test
