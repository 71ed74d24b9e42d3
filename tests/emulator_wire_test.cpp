// The emulated register's wire: frame checks, the fixed answer layout, NAK,
// free-text mode, the drawer, the customer display, the real-time status
// request, code pages and bad input of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/answer.h"
#include "core/command_table.h"
#include "core/driver_state.h"
#include "core/hex.h"
#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

// Holds the time still at 09:05:00 on 22 December 2026, which lets the tests expect "221226" and
// "0905" from 0x43. The defaults are no password and the OEM code page.
Options Fixed(std::string password = {}, Charset charset = Charset::Oem) {
  Options o;
  o.password = std::move(password);
  o.charset = charset;
  o.clock = [] { return LocalTime{2026, 12, 22, 9, 5, 0}; };
  return o;
}

class EmulatorWireTest : public ::testing::Test {
 protected:
  // Goes through frames, so each call has a new identifier and is carried out as a new request.
  // Where a test compares bytes or resends a frame, it uses Exchange directly.
  Answer Send(uint8_t code, const std::vector<std::string>& fields = {}) {
    return ParseAnswer(emu.Exchange(frames.Next(code, fields)));
  }
  Emulator emu{Fixed()};
  FrameMaker frames;
};

TEST_F(EmulatorWireTest, AnswerHasTheFixedLayout) {
  ASSERT_EQ(Send(0x01).status, 0);
  const std::string raw = emu.Exchange(frames.Next(0x43));
  // The status occupies positions 13 to 16, so 17 bytes are the least the reads below need; a
  // shorter answer ends the test here.
  ASSERT_GE(raw.size(), 17u);
  EXPECT_EQ(raw[0], kSTX);
  EXPECT_EQ(raw[1], frames.id());
  EXPECT_EQ(raw.substr(2, 2), "43");
  EXPECT_EQ(raw.substr(4, 6),
            "\x1C"
            "0000\x1C");
  EXPECT_EQ(raw[12], kFS);
  EXPECT_EQ(raw.substr(13, 4), "0000");  // status 0, low byte first
  EXPECT_EQ(raw[raw.size() - 5], kETX);
  // The sum covers everything before its own four digits, STX and ETX included. It is computed
  // with the emulator's own ChecksumText, so this checks what is covered and where the digits
  // stand.
  EXPECT_EQ(raw.substr(raw.size() - 4), ChecksumText(raw.substr(0, raw.size() - 4)));
  const Answer a = ParseAnswer(raw);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.Data(), (std::vector<std::string>{"221226", "0905"}));
  // A status other than 0 sits in the same place.
  const std::string refused = emu.Exchange(frames.Next(0x31));
  EXPECT_EQ(refused.substr(13, 4), "2500");  // 37
}

TEST_F(EmulatorWireTest, FrameChecksInOrder) {
  std::string bad = frames.Next(0x01);
  // Any digit but "0" becomes "0", and "0" becomes "1", so the checksum is wrong in every case.
  bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
  Answer a = ParseAnswer(emu.Exchange(bad));
  EXPECT_EQ(a.status, 4);
  EXPECT_EQ(a.packet_id, frames.id());

  // The sum is valid, so this reaches the identifier check, which comes after the checksum.
  a = ParseAnswer(emu.Exchange(BuildRequest("", 'A', 0x01, {})));
  EXPECT_EQ(a.status, 1) << "identifier outside 1 to 9";
  std::string no_separator = std::string("\x02") + "201\x03";
  // A fitting sum lets the frame past the checksum, so that status 1 is really about the missing
  // separator.
  no_separator += ChecksumText(no_separator);
  EXPECT_EQ(ParseAnswer(emu.Exchange(no_separator)).status, 1);

  // These are sent before any session exists. They get 6 and not 7, so an unknown code is
  // recognised before the session is asked for.
  EXPECT_EQ(Send(0x50).status, 6);
  EXPECT_EQ(Send(0xA1).status, 6);
  // "ZZ" is no hexadecimal number, and the register answers as it does for a code it does not
  // know.
  std::string not_hex = std::string("\x02") + "2ZZ\x1C\x03";
  not_hex += ChecksumText(not_hex);
  EXPECT_EQ(ParseAnswer(emu.Exchange(not_hex)).status, 6);
  EXPECT_EQ(Send(0x00).status, 7) << "code 00 exists but needs the session";
  EXPECT_EQ(Send(0x01).status, 0);
  EXPECT_EQ(Send(0x00).status, 0);
}

TEST(EmulatorPasswordTest, PasswordIsCheckedAndChangedBy40) {
  Emulator emu(Fixed("12"));
  FrameMaker right("12");
  FrameMaker wrong;
  EXPECT_EQ(ParseAnswer(emu.Exchange(wrong.Next(0x01))).status, 5);
  EXPECT_EQ(ParseAnswer(emu.Exchange(right.Next(0x01))).status, 0);
  // The old password still authorises this request; it stops working with the one after it, where
  // the same maker is refused with 5.
  EXPECT_EQ(ParseAnswer(emu.Exchange(right.Next(0x40, {"ab"}))).status, 0);
  EXPECT_EQ(ParseAnswer(emu.Exchange(right.Next(0x43))).status, 5);
  FrameMaker changed("ab");
  EXPECT_EQ(ParseAnswer(emu.Exchange(changed.Next(0x43))).status, 0);
  // A refused change must not touch the stored password, so State() is read after the 14.
  EXPECT_EQ(ParseAnswer(emu.Exchange(changed.Next(0x40, {"abcde"}))).status, 14);
  EXPECT_EQ(emu.State().password, "ab");
}

TEST_F(EmulatorWireTest, OperatorNamesByFieldCount) {
  ASSERT_EQ(Send(0x01).status, 0);
  EXPECT_EQ(Send(0x47, {"Anna", "Boris", "Vera"}).status, 0);
  EXPECT_EQ(Send(0x48, {"A1", "B2", "C3", "D4", "E5", "F6"}).status, 0);  // goes out as 47
  // The command tells its two forms apart by the number of fields, three or six. Five fit neither.
  EXPECT_EQ(Send(0x47, {"A", "B", "C", "D", "E"}).status, 1);
  // Prints the names, which makes it possible to check on the tape which list is in force.
  ASSERT_EQ(Send(0x30).status, 0);
  const std::string tape = emu.Tape();
  EXPECT_NE(tape.find("F6"), std::string::npos) << tape;
  EXPECT_EQ(tape.find("Vera"), std::string::npos) << "the six names replaced the three";
}

TEST_F(EmulatorWireTest, NakRepeatsTheLastAnswer) {
  // A NAK before the first request is still answered with a well-formed frame, so a driver that
  // asks too early is not left waiting.
  const std::string before = emu.Exchange("\x15");
  EXPECT_EQ(ParseAnswer(before).packet_id, '0') << "no answer yet: an identifier no request has";
  const std::string answer = emu.Exchange(frames.Next(0x01));
  EXPECT_EQ(emu.Exchange("\x15"), answer);
  EXPECT_EQ(emu.Exchange("\x15\x15"), answer + answer);
}

TEST_F(EmulatorWireTest, RepeatedRequestIsAnsweredNotCarriedOutTwice) {
  ASSERT_EQ(Send(0x01).status, 0);
  ASSERT_EQ(Send(0x02, {"221226", "0900"}).status, 0);
  // Held in a variable so that the same identifier goes out twice; another call to Next would make
  // it a different request.
  const std::string cash_in = frames.Next(0x32, {"10.00"});
  const std::string first = emu.Exchange(cash_in);
  EXPECT_EQ(emu.Exchange(cash_in), first);
  // 1000 hundredths is one deposit of 10.00. The last line then shows that an equal deposit under
  // a new identifier does count, bringing the cash to 20.00.
  EXPECT_EQ(emu.State().cash, 1000);
  EXPECT_EQ(ParseAnswer(emu.Exchange(frames.Next(0x32, {"10.00"}))).Data()[1], "20.00");
}

TEST_F(EmulatorWireTest, FreeTextModeUntilDoubleEscape) {
  ASSERT_EQ(Send(0x01).status, 0);
  const Answer open = Send(0x70);
  ASSERT_EQ(open.status, 0);
  // Read before any other frame is made, as the closing answer has to repeat it.
  const char id = frames.id();
  EXPECT_TRUE(emu.State().free_text);
  // Frames, NAK and the drawer byte are text now.
  EXPECT_EQ(emu.Exchange("Line one\r\n\x02"
                         "43\x1C\x03\r\n"),
            "");
  // ESC @ is an escape that does not close the mode. The final ESC is left hanging on purpose: its
  // partner arrives in the next write, and only then does the register answer.
  EXPECT_EQ(emu.Exchange("\x1B@Line two\r\n\x1B"), "");
  const Answer done = ParseAnswer(emu.Exchange("\x1B"));
  ASSERT_TRUE(done.ok);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.code_text, "70");
  EXPECT_EQ(done.packet_id, id);
  EXPECT_FALSE(emu.State().free_text);
  const std::string tape = emu.Tape();
  EXPECT_NE(tape.find("Line one\n"), std::string::npos) << tape;
  EXPECT_NE(tape.find("Line two\n"), std::string::npos) << tape;
  EXPECT_EQ(Send(0x43).status, 0);
}

TEST_F(EmulatorWireTest, FreeTextInBothCodePages) {
  ASSERT_EQ(Send(0x01).status, 0);
  ASSERT_EQ(Send(0x70).status, 0);
  emu.Exchange("\x8F\xE0\xA8\xA2\xA5\xE2\n\x1B\x1B");  // "Привет" in cp866
  EXPECT_NE(emu.Tape().find("Привет\n"), std::string::npos) << emu.Tape();

  Emulator guessing(Fixed({}, Charset::Auto));
  FrameMaker f;
  guessing.Exchange(f.Next(0x01));
  guessing.Exchange(f.Next(0x70));
  // The same word twice, first in cp1251 and then in cp866, so the guess has to be right for each
  // line and not just for the first.
  guessing.Exchange("\xCF\xF0\xE8\xE2\xE5\xF2\n\x8F\xE0\xA8\xA2\xA5\xE2\n\x1B\x1B");
  const std::string tape = guessing.Tape();
  EXPECT_NE(tape.find("Привет\nПривет\n"), std::string::npos) << tape;
}

TEST_F(EmulatorWireTest, RequestTextsAndAnswerTextsFollowTheCodePage) {
  ASSERT_EQ(Send(0x01).status, 0);
  ASSERT_EQ(Send(0x60, {"01", "\x8C\xEF\xE1\xAE"}).status, 0);  // "Мясо" in cp866
  // The answer has to give back the cp866 bytes of the request, not the encoding the tape is read
  // in.
  EXPECT_EQ(Send(0x61).Data(), (std::vector<std::string>{"01", "\x8C\xEF\xE1\xAE"}));

  Emulator ansi(Fixed({}, Charset::Ansi));
  FrameMaker f;
  ansi.Exchange(f.Next(0x01));
  ASSERT_EQ(ParseAnswer(ansi.Exchange(f.Next(0x02, {"221226", "0900", "\xCC\xFF\xF1\xEE"}))).status,
            0);
  EXPECT_NE(ansi.Tape().find("Мясо"), std::string::npos) << ansi.Tape();
}

TEST_F(EmulatorWireTest, DrawerAndDisplayTakeNoAnswer) {
  EXPECT_EQ(emu.Exchange("\x05\x05"), "");
  EXPECT_EQ(emu.DrawerOpenings(), 2);
  EXPECT_EQ(emu.Exchange(std::string("\x1B=\x02\x8A\xAE\xE4\xA5 12.50\0\0\x1B=\x01", 15)), "");
  // NUL bytes sent to the display do not become part of its text.
  EXPECT_EQ(emu.DisplayText(), "Кофе 12.50");
  emu.Exchange("\x1B=\x02Tea\x1B=\x01");
  EXPECT_EQ(emu.DisplayText(), "Tea") << "each showing replaces the text";
  emu.Exchange("\x1B=\x02\x0C\x1B=\x01");
  EXPECT_EQ(emu.DisplayText(), "");
  emu.Exchange("\x1B=\x02Tea\x1B=\x01\x1B=\x02\x1B@\x1B=\x01");
  EXPECT_EQ(emu.DisplayText(), "");
  emu.Exchange("Printer text is not the display's");
  EXPECT_EQ(emu.DisplayText(), "");
  // Nothing sent in this test was a frame, so the request counter has not moved.
  EXPECT_EQ(emu.State().requests, 0u);
}

TEST_F(EmulatorWireTest, RealTimeStatusOnTheSerialSide) {
  // DLE and a digit ask for one status byte. Digits 0 to 5 in a single write bring six bytes back,
  // in the order asked.
  const std::string status = emu.Exchange(
      "\x10"
      "0\x10"
      "1\x10"
      "2\x10"
      "3\x10"
      "4\x10"
      "5");
  ASSERT_EQ(status.size(), 6u);
  EXPECT_EQ(status[0] & 0x12, 0x12);
  for (char b : status) EXPECT_NE(b, 0);
  // The lowest bit of the sixth byte shows the session; it is asked for again after 0x01 and is
  // then set.
  EXPECT_EQ(status[5] & 0x01, 0) << "no session yet";
  Send(0x01);
  EXPECT_EQ(emu.Exchange("\x10"
                         "5")[0] &
                0x01,
            0x01);

  // The fixture's emulator answers as the serial side does. A bare Register with a TCP channel
  // shows that the same requests are met with silence there.
  Register tcp_side(Fixed());
  Channel tcp(Link::Tcp);
  std::vector<Reply> out;
  tcp_side.Input(tcp,
                 "\x10"
                 "0\x10"
                 "1",
                 out);
  EXPECT_TRUE(out.empty());
}

TEST_F(EmulatorWireTest, BadInputIsDroppedOrAnswered) {
  ASSERT_EQ(Send(0x01).status, 0);
  // Garbage, then half a frame given up for a new one: only the new one counts.
  const std::string half = frames.Next(0x43).substr(0, 5);  // up to the FS, no ETX
  // Three things are dropped at once: bytes outside a frame, an ETX without an STX, and a half
  // frame cut off by the next STX. One good answer, with the last identifier, is what remains.
  const Answer a =
      ParseAnswer(emu.Exchange("\x01\xFF garbage \x03\x03" + half + frames.Next(0x43)));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.packet_id, frames.id());

  // A frame beyond the limit is skipped to its end and answered 10.
  std::string huge = frames.Next(0x12, {std::string(kMaxRequestSize + 100, 'x')});
  const Answer big = ParseAnswer(emu.Exchange(huge));
  EXPECT_EQ(big.status, 10);
  // The identifier is taken from the start of the frame, although its body was too long to keep.
  EXPECT_EQ(big.packet_id, frames.id());
  EXPECT_EQ(Send(0x43).status, 0);

  // Every byte value, in every position a stream can be in.
  std::string noise;
  // Multiplying by the odd number 37 visits all 256 byte values in each round in scattered order,
  // so STX, ESC, DLE and ETX turn up between unrelated bytes.
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) noise.push_back(static_cast<char>((b * 37 + round) & 0xFF));
  emu.Exchange(noise);
  emu.Exchange("\x1B\x1B");  // in case the noise opened free-text mode
  // Completes a frame the noise may have left open; otherwise the bytes of the next request could
  // be taken for part of it.
  emu.Exchange(
      "\x03"
      "0000");
  EXPECT_EQ(Send(0x43).status, 0);
}

// Every answer the register gives has the fields of the command's answer
// list, each within its type's width, and the driver's decoder takes it.
TEST_F(EmulatorWireTest, EveryAnswerFitsTheCommandTable) {
  struct Step {
    uint8_t code;
    std::vector<std::string> fields;
  };
  // The steps depend on each other: a session, a shift, then two checks opened and closed in turn
  // before the reports, and 0x31 near the end. A step that is moved may be refused by the
  // register.
  const Step day[] = {
      {0x01, {}},
      {0x02, {"221226", "0900"}},
      {0x03, {}},
      {0x32, {"500.00"}},
      {0x33, {"100.00"}},
      {0x60, {"01", "Milk", "02", "Bread"}},
      {0x61, {}},
      {0x63, {"01", "07", "01", "Kefir", "08", "00", "Yogurt"}},
      {0x64, {"01"}},
      {0x10, {"00", "Op", "", "", "01", ""}},
      {0x11, {"Tea", "", "12.50", "2.000", "", "00", ""}},
      {0x18, {"01", "07", "45.00", "1.000", "", "", ""}},
      {0x16, {}},
      {0x15, {"00", "5.000", "0.00", ""}},
      {0x12, {}},
      {0x13, {"00", "100.00", ""}},
      {0x14, {}},
      {0x20, {"00", "Op", "", "", "", "00", "00", "00", "0000", "0000", "0000", "0000", "00", ""}},
      {0x21, {"Tea", "", "1.00", "1.000", "", "00", ""}},
      {0x26, {}},
      {0x25, {"01", "0", "1.00", ""}},
      {0x22, {}},
      {0x23, {"00", "5.00", ""}},
      {0x24, {}},
      {0x34, {}},
      {0x35, {}},
      {0x36, {"00"}},
      {0x37, {}},
      {0x43, {}},
      {0x45, {}},
      {0x4B, {"00"}},
      {0x4D, {}},
      {0x82, {"00", "00"}},
      {0x83, {}},
      {0x91, {"00"}},
      {0x95, {}},
      {0x96, {}},
      {0x97, {}},
      {0x31, {}},
      {0x05, {"0", "221226", "221226"}},
      {0x06, {"0", "0100", "0100"}},
      {0x07, {"0", "221226", "221226"}},
      {0x08, {"0", "0100", "0100"}},
  };
  for (const Step& step : day) {
    SCOPED_TRACE(::testing::Message() << "command " << std::hex << int(step.code));
    const std::string raw = emu.Exchange(frames.Next(step.code, step.fields));
    const Answer a = ParseAnswer(raw);
    ASSERT_TRUE(a.ok);
    // An ASSERT, because the steps after a refused one would run in the wrong state and only add
    // misleading failures.
    ASSERT_EQ(a.status, 0);
    const CommandDescriptor* d = FindCommand(step.code);
    const std::vector<std::string> data = a.Data();
    // These two answer with as many groups as were stored, so their field count is not that of the
    // table. For 0x61 two names make four fields. Their count and widths are left out here, but
    // the decoder below still has to take them.
    const bool list = step.code == 0x61 || step.code == 0x64;
    if (!list) {
      ASSERT_EQ(data.size(), d->answer.size());
      for (size_t i = 0; i < data.size(); ++i) {
        const FieldType t = d->answer[i];
        // For a text field this is an upper bound, for the others an exact length set by the lines
        // below. A type that is neither text nor named there keeps 0 and fails on any data, so a
        // new type needs its width added here.
        size_t width = IsText(t) ? TextCapacity(t) : 0;
        if (t == FieldType::T1) width = 2;
        if (t == FieldType::T2) width = 1;
        if (t == FieldType::T3) width = 4;
        if (IsText(t)) {
          EXPECT_LE(data[i].size(), width) << i;
        } else {
          EXPECT_EQ(data[i].size(), width) << i;
        }
      }
    }
    // Must stay ahead of the copy, since std::copy does not check the room in the driver's buffer.
    ASSERT_LE(raw.size(), kAnswerCapacity);
    // A new state for every answer, so that nothing from the step before can help this one to
    // decode.
    DriverState driver;
    std::copy(raw.begin(), raw.end(), driver.AnswerBuffer.begin());
    driver.AnswerLength = static_cast<uint16_t>(raw.size());
    // Frame first, then fields: the driver's own check has to accept the bytes before DecodeAnswer
    // is asked to split them.
    EXPECT_TRUE(CheckAnswer(driver));
    std::vector<uint8_t> decoded;
    // Only success is checked, not the decoded bytes. The test is about the emulator and the
    // driver agreeing on the shape of each answer.
    EXPECT_EQ(DecodeAnswer(driver, step.code, decoded), 0);
  }
}

TEST(EmulatorParserTest, ParseRequestTakesFramesApart) {
  ParsedFrame p = ParseRequest(BuildRequest("pw", '7', 0x8C, {"0500", ""}));
  ASSERT_EQ(p.error, FrameError::None);
  EXPECT_EQ(p.request.password, "pw");
  EXPECT_EQ(p.request.packet_id, '7');
  EXPECT_EQ(p.request.code, 0x8C);
  EXPECT_EQ(p.request.fields, (std::vector<std::string>{"0500", ""}));
  // The bytes 02 32 30 39 1C 03 add up to 0xBC, which is written "BC00" with the low byte first.
  // The next case shows that lower-case digits mean the same.
  EXPECT_EQ(ParseRequest(std::string("\x02"
                                     "209\x1C\x03"
                                     "BC00"))
                .error,
            FrameError::None);
  EXPECT_EQ(ParseRequest(std::string("\x02"
                                     "209\x1C\x03"
                                     "bc00"))
                .error,
            FrameError::None);
  EXPECT_EQ(ParseRequest(std::string("\x02"
                                     "209\x1C\x03"
                                     "BC01"))
                .error,
            FrameError::Checksum);
  // Wrong in two ways, sum and unfinished field. The result shows that the checksum is judged
  // first.
  EXPECT_EQ(ParseRequest(std::string("\x02"
                                     "209\x1C"
                                     "x\x03"
                                     "0000"))
                .error,
            FrameError::Checksum);
  std::string trailing = std::string(
      "\x02"
      "209\x1C"
      "x\x03");
  // Only with a correct sum does the missing separator after "x" come to light.
  trailing += ChecksumText(trailing);
  EXPECT_EQ(ParseRequest(trailing).error, FrameError::Format);
  // The header has five characters ahead of the identifier, too many for a password.
  std::string long_header = std::string(
      "\x02"
      "abcde209\x1C\x03");
  long_header += ChecksumText(long_header);
  EXPECT_EQ(ParseRequest(long_header).error, FrameError::Format);
  // Fragments that cannot be a request, the empty string among them. Any error will do, but None
  // would hand an unusable request to the register.
  for (std::string_view s : {"", "\x02",
                             "\x03"
                             "0000",
                             "\x02\x03"
                             "0000",
                             "\x1C\x1C\x1C\x03"
                             "abcd"})
    EXPECT_NE(ParseRequest(s).error, FrameError::None);
}

}  // namespace
}  // namespace dax::emu
