// The emulated register's wire: frame checks, the fixed answer layout, NAK,
// free-text mode, the drawer, the customer display, the real-time status
// request, code pages and bad input of every kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

// The clock is pinned to 22 December 2026, 09:05:00, so a date or time in an answer can be
// compared with a literal: the date reads "221226" and the time "0905". With no arguments the
// register has no password and works in the OEM code page.
Options Fixed(std::string password = {}, Charset charset = Charset::Oem) {
  Options o;
  o.password = std::move(password);
  o.charset = charset;
  o.clock = [] { return LocalTime{2026, 12, 22, 9, 5, 0}; };
  return o;
}

class EmulatorWireTest : public ::testing::Test {
 protected:
  // Takes a new frame from frames on each call, so the identifier moves on and the register sees a
  // new request, not a repeat. Tests that need the raw bytes, or one frame sent twice, call
  // Exchange themselves.
  Answer Send(uint8_t code, const std::vector<std::string>& fields = {}) {
    return ParseAnswer(emu.Exchange(frames.Next(code, fields)));
  }
  Emulator emu{Fixed()};
  FrameMaker frames;
};

TEST_F(EmulatorWireTest, AnswerHasTheFixedLayout) {
  ASSERT_EQ(Send(0x01).status, 0);
  const std::string raw = emu.Exchange(frames.Next(0x43));
  // Guards the fixed positions read below: the status ends at 13 + 4 = 17. It is an ASSERT because
  // substr throws when it starts past the end of a short answer.
  ASSERT_GE(raw.size(), 17u);
  EXPECT_EQ(raw[0], kSTX);
  EXPECT_EQ(raw[1], frames.id());
  EXPECT_EQ(raw.substr(2, 2), "43");
  // The literal is split after \x1C because a hex escape swallows every hex digit that follows it;
  // "\x1C0000" would be one oversized escape. The other split literals in these tests are split
  // for the same reason.
  EXPECT_EQ(raw.substr(4, 6),
            "\x1C"
            "0000\x1C");
  EXPECT_EQ(raw[12], kFS);
  EXPECT_EQ(raw.substr(13, 4), "0000");  // status 0, low byte first
  EXPECT_EQ(raw[raw.size() - 5], kETX);
  // The sum of all bytes from STX to ETX, both included, is 0x0601 here and is written low byte
  // first. The literal does not go through ChecksumText, so a mistake in that function shows up.
  EXPECT_EQ(raw.substr(raw.size() - 4), "0106");
  const Answer a = ParseAnswer(raw);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.Data(), (std::vector<std::string>{"221226", "0905"}));
  // A status other than 0 sits in the same place.
  const std::string refused = emu.Exchange(frames.Next(0x31));
  // 0x25 is 37, low byte first like the sum. The session is open but 0x02 has opened no shift;
  // after 0x02 the same command succeeds, as the day's table further down shows.
  EXPECT_EQ(refused.substr(13, 4), "2500");  // 37
}

TEST_F(EmulatorWireTest, FrameChecksInOrder) {
  std::string bad = frames.Next(0x01);
  // Changes the last checksum digit to one that surely differs, whatever the sum was, and leaves
  // the rest of the frame intact.
  bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
  Answer a = ParseAnswer(emu.Exchange(bad));
  EXPECT_EQ(a.status, 4);
  // The identifier comes back even though the checksum failed, so the sender can tell which
  // request was refused.
  EXPECT_EQ(a.packet_id, frames.id());

  // BuildRequest puts a correct sum on the frame, so the refusal comes from the identifier and not
  // from the checksum, which would give 4.
  a = ParseAnswer(emu.Exchange(BuildRequest("", 'A', 0x01, {})));
  EXPECT_EQ(a.status, 1) << "identifier outside 1 to 9";
  std::string no_separator = std::string("\x02") + "201\x03";
  // The sum is made to fit the malformed frame; without that the test would stop at status 4 and
  // never reach the missing separator.
  no_separator += ChecksumText(no_separator);
  EXPECT_EQ(ParseAnswer(emu.Exchange(no_separator)).status, 1);

  // No session is open yet, and still these codes get 6 rather than 7: whether a code exists is
  // decided before whether it may run now.
  EXPECT_EQ(Send(0x50).status, 6);
  EXPECT_EQ(Send(0xA1).status, 6);
  // A code that is not hexadecimal is treated like an unknown one, status 6, and not like a
  // malformed frame, status 1.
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
  // Built without a password, so its frames carry none, and the register refuses them with 5
  // before it looks at the session.
  FrameMaker wrong;
  EXPECT_EQ(ParseAnswer(emu.Exchange(wrong.Next(0x01))).status, 5);
  EXPECT_EQ(ParseAnswer(emu.Exchange(right.Next(0x01))).status, 0);
  // The request that changes the password is itself sent under the old one and answered 0. The new
  // password counts from the next request on, which is why the old maker then gets 5.
  EXPECT_EQ(ParseAnswer(emu.Exchange(right.Next(0x40, {"ab"}))).status, 0);
  EXPECT_EQ(ParseAnswer(emu.Exchange(right.Next(0x43))).status, 5);
  FrameMaker changed("ab");
  EXPECT_EQ(ParseAnswer(emu.Exchange(changed.Next(0x43))).status, 0);
  // Five characters are refused with 14 and leave the stored password as it was; State() confirms
  // that "ab" still holds.
  EXPECT_EQ(ParseAnswer(emu.Exchange(changed.Next(0x40, {"abcde"}))).status, 14);
  EXPECT_EQ(emu.State().password, "ab");
}

TEST_F(EmulatorWireTest, OperatorNamesByFieldCount) {
  ASSERT_EQ(Send(0x01).status, 0);
  EXPECT_EQ(Send(0x47, {"Anna", "Boris", "Vera"}).status, 0);
  EXPECT_EQ(Send(0x48, {"A1", "B2", "C3", "D4", "E5", "F6"}).status, 0);  // goes out as 47
  // Three names and six names are both taken; five match neither form and are refused as a format
  // error.
  EXPECT_EQ(Send(0x47, {"A", "B", "C", "D", "E"}).status, 1);
  ASSERT_EQ(Send(0x30).status, 0);
  const std::string tape = emu.Tape();
  // The report printed by 0x30 is what shows the names. The sixth name proves that all six slots
  // were filled, and the missing "Vera" that nothing of the shorter list was left behind.
  EXPECT_NE(tape.find("F6"), std::string::npos) << tape;
  EXPECT_EQ(tape.find("Vera"), std::string::npos) << "the six names replaced the three";
}

TEST_F(EmulatorWireTest, NakRepeatsTheLastAnswer) {
  const std::string before = emu.Exchange("\x15");
  EXPECT_EQ(ParseAnswer(before).packet_id, '0') << "no answer yet: an identifier no request has";
  const std::string answer = emu.Exchange(frames.Next(0x01));
  EXPECT_EQ(emu.Exchange("\x15"), answer);
  // Each NAK byte is answered by itself, so two in one write bring the stored answer twice.
  EXPECT_EQ(emu.Exchange("\x15\x15"), answer + answer);
}

TEST_F(EmulatorWireTest, RepeatedRequestIsAnsweredNotCarriedOutTwice) {
  ASSERT_EQ(Send(0x01).status, 0);
  ASSERT_EQ(Send(0x02, {"221226", "0900"}).status, 0);
  // The frame is kept because Next would give a new identifier. The same bytes again count as a
  // resend, while the same command under a new identifier counts as new work.
  const std::string cash_in = frames.Next(0x32, {"10.00"});
  const std::string first = emu.Exchange(cash_in);
  EXPECT_EQ(emu.Exchange(cash_in), first);
  // Cash is held in hundredths: 10.00 is 1000. Had the resend been carried out, this would be
  // 2000.
  EXPECT_EQ(emu.State().cash, 1000);
  // A new identifier makes it a second deposit. The second field of the answer is the cash
  // afterwards, 10.00 + 10.00.
  EXPECT_EQ(ParseAnswer(emu.Exchange(frames.Next(0x32, {"10.00"}))).Data()[1], "20.00");
}

TEST_F(EmulatorWireTest, FreeTextModeUntilDoubleEscape) {
  ASSERT_EQ(Send(0x01).status, 0);
  const Answer open = Send(0x70);
  ASSERT_EQ(open.status, 0);
  // Kept now, because the answer that closes the mode carries the identifier and code of the
  // request that opened it.
  const char id = frames.id();
  EXPECT_TRUE(emu.State().free_text);
  // Frames, NAK and the drawer byte are text now.
  EXPECT_EQ(emu.Exchange("Line one\r\n\x02"
                         "43\x1C\x03\r\n"),
            "");
  // One escape followed by another character does not end the mode. The escape at the end is the
  // first half of the closing pair, whose second half comes in the next call, so the register has
  // to remember it between writes.
  EXPECT_EQ(emu.Exchange("\x1B@Line two\r\n\x1B"), "");
  const Answer done = ParseAnswer(emu.Exchange("\x1B"));
  ASSERT_TRUE(done.ok);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.code_text, "70");
  EXPECT_EQ(done.packet_id, id);
  EXPECT_FALSE(emu.State().free_text);
  const std::string tape = emu.Tape();
  // The CR LF that was sent stands on the tape as a single line feed.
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
  // The first line is the word in cp1251, the second the same word in cp866. Both have to come out
  // right, so the guess made for one line must not bind the next.
  guessing.Exchange("\xCF\xF0\xE8\xE2\xE5\xF2\n\x8F\xE0\xA8\xA2\xA5\xE2\n\x1B\x1B");
  const std::string tape = guessing.Tape();
  EXPECT_NE(tape.find("Привет\nПривет\n"), std::string::npos) << tape;
}

TEST_F(EmulatorWireTest, RequestTextsAndAnswerTextsFollowTheCodePage) {
  ASSERT_EQ(Send(0x01).status, 0);
  ASSERT_EQ(Send(0x60, {"01", "\x8C\xEF\xE1\xAE"}).status, 0);  // "Мясо" in cp866
  // The name comes back in the bytes it was sent in, so the answer is encoded in the register's
  // code page again.
  EXPECT_EQ(Send(0x61).Data(), (std::vector<std::string>{"01", "\x8C\xEF\xE1\xAE"}));

  Emulator ansi(Fixed({}, Charset::Ansi));
  FrameMaker f;
  ansi.Exchange(f.Next(0x01));
  // The third field of 0x02 is a name that is printed on the tape. In cp1251 the byte 0xFF is the
  // letter "я", so it has to pass through as ordinary data.
  ASSERT_EQ(ParseAnswer(ansi.Exchange(f.Next(0x02, {"221226", "0900", "\xCC\xFF\xF1\xEE"}))).status,
            0);
  EXPECT_NE(ansi.Tape().find("Мясо"), std::string::npos) << ansi.Tape();
}

TEST_F(EmulatorWireTest, DrawerAndDisplayTakeNoAnswer) {
  EXPECT_EQ(emu.Exchange("\x05\x05"), "");
  EXPECT_EQ(emu.DrawerOpenings(), 2);
  EXPECT_EQ(emu.Exchange(std::string("\x1B=\x02\x8A\xAE\xE4\xA5 12.50\0\0\x1B=\x01", 15)), "");
  // The cp866 letters come out readable and the NUL bytes leave no trace in the text.
  EXPECT_EQ(emu.DisplayText(), "Кофе 12.50");
  emu.Exchange("\x1B=\x02Tea\x1B=\x01");
  EXPECT_EQ(emu.DisplayText(), "Tea") << "each showing replaces the text";
  emu.Exchange("\x1B=\x02\x0C\x1B=\x01");
  EXPECT_EQ(emu.DisplayText(), "");
  // Shows a text, then selects the display again and sends only ESC @, which leaves it empty.
  emu.Exchange("\x1B=\x02Tea\x1B=\x01\x1B=\x02\x1B@\x1B=\x01");
  EXPECT_EQ(emu.DisplayText(), "");
  emu.Exchange("Printer text is not the display's");
  EXPECT_EQ(emu.DisplayText(), "");
  // Drawer pulses, display text and stray printer text are not frames, so none of them counts as a
  // request.
  EXPECT_EQ(emu.State().requests, 0u);
}

TEST_F(EmulatorWireTest, RealTimeStatusOnTheSerialSide) {
  // Six requests in one write, DLE followed by a digit from 0 to 5. Each is answered with one bare
  // byte, without a frame around it.
  const std::string status = emu.Exchange(
      "\x10"
      "0\x10"
      "1\x10"
      "2\x10"
      "3\x10"
      "4\x10"
      "5");
  ASSERT_EQ(status.size(), 6u);
  // Bits 1 and 4 are both expected in the first status byte.
  EXPECT_EQ(status[0] & 0x12, 0x12);
  for (char b : status) EXPECT_NE(b, 0);
  // Bit 0 of the answer to request 5 follows the session: clear here, set once 0x01 has been
  // carried out.
  EXPECT_EQ(status[5] & 0x01, 0) << "no session yet";
  Send(0x01);
  EXPECT_EQ(emu.Exchange("\x10"
                         "5")[0] &
                0x01,
            0x01);

  // Exchange speaks for the serial side, so the TCP case drives a Register through a channel of
  // its own. There the same bytes bring no reply at all.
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
  // The ETX bytes outside a frame are dropped, and the second STX makes the register forget the
  // half frame. If it did not, the two would be read as one malformed request.
  const Answer a =
      ParseAnswer(emu.Exchange("\x01\xFF garbage \x03\x03" + half + frames.Next(0x43)));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.packet_id, frames.id());

  // A frame beyond the limit is skipped to its end and answered 10.
  std::string huge = frames.Next(0x12, {std::string(kMaxRequestSize + 100, 'x')});
  // The identifier has to be remembered while the rest of the frame is skipped, or the answer
  // could not name the request. The 0x43 that follows shows the skipping has stopped in time.
  const Answer big = ParseAnswer(emu.Exchange(huge));
  EXPECT_EQ(big.status, 10);
  EXPECT_EQ(big.packet_id, frames.id());
  EXPECT_EQ(Send(0x43).status, 0);

  // Every byte value, in every position a stream can be in.
  std::string noise;
  // 37 is odd, so b * 37 modulo 256 meets each byte value once a round (0, 37, 74 and so on), and
  // round shifts the start by one. Control bytes thus arrive in the middle of other data, 1024
  // bytes in all.
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) noise.push_back(static_cast<char>((b * 37 + round) & 0xFF));
  emu.Exchange(noise);
  emu.Exchange("\x1B\x1B");  // in case the noise opened free-text mode
  // An ETX and four checksum digits finish a frame the noise may have begun, so the next request
  // is read from a clean start.
  emu.Exchange(
      "\x03"
      "0000");
  EXPECT_EQ(Send(0x43).status, 0);
}

// Around the frame limit: a frame of kMaxRequestSize bytes is taken, a longer
// one answered 10 once it ends, even when its ETX came before the limit; the
// next request is never swallowed.
TEST_F(EmulatorWireTest, FramesAroundTheLimit) {
  ASSERT_EQ(Send(0x01).status, 0);
  // The length of this frame with an empty field. A separate FrameMaker measures it, so the
  // fixture's identifiers do not move.
  const size_t base = FrameMaker().Next(0x12, {""}).size();
  // The last sizes place the ETX, which is followed by four checksum digits. At the limit + 4 the
  // ETX is the last byte within the limit; at + 5 it is the first one beyond.
  for (const size_t size : {kMaxRequestSize - 1, kMaxRequestSize, kMaxRequestSize + 1,
                            kMaxRequestSize + 4, kMaxRequestSize + 5, kMaxRequestSize + 100}) {
    const std::string frame = frames.Next(0x12, {std::string(size - base, 'x')});
    ASSERT_EQ(frame.size(), size);
    const Answer a = ParseAnswer(emu.Exchange(frame));
    ASSERT_TRUE(a.ok) << size;
    EXPECT_EQ(a.packet_id, frames.id()) << size;
    // Only 10 is told apart from the rest. What the command makes of a field full of "x" does not
    // matter here, so other statuses pass for the frames that fit.
    EXPECT_EQ(a.status == 10, size > kMaxRequestSize) << size << ": " << a.status;
    EXPECT_EQ(Send(0x43).status, 0) << size;
  }
}

// Every answer of a day, byte for byte: the identifier and code, the fixed
// fields with the state word, the command's own fields in their widths and
// code page, the checksum.
TEST_F(EmulatorWireTest, EveryAnswerIsTheExpectedFrame) {
  // A successful answer: STX, identifier and code, FS, "0000", FS, "00", FS,
  // status "0000", FS, the state word, FS, each field and FS, ETX, the sum.
  const auto Ok = [](std::string_view id_code, std::string_view state,
                     std::vector<std::string_view> fields, std::string_view sum) {
    std::string frame = "\x02";
    frame.append(id_code);
    // Each fixed field is written with a separator before it; the command's own fields further
    // down have theirs after them. The single separator between the two loops closes the state
    // word.
    for (std::string_view f :
         {std::string_view("0000"), std::string_view("00"), std::string_view("0000"), state})
      frame.append("\x1C").append(f);
    frame.push_back('\x1C');
    for (std::string_view f : fields) frame.append(f).push_back('\x1C');
    frame.push_back('\x03');
    // The sum is given by hand for each answer. For "201" with state "0100" the bytes from STX to
    // ETX add up to 0x03C5, written "C503".
    return frame.append(sum);
  };
  struct Step {
    uint8_t code;
    std::vector<std::string> fields;
    std::string answer;
  };
  // The order is part of the data. Identifiers run from 2 to 9 and then 1, and the sum covers
  // them, so a step put in the middle changes every answer after it. The state word reads 1 with a
  // session, 3 with an open shift and 7 inside a check. The money adds up: 2.000 x 12.50 + 45.00 =
  // 70.00, less 5% is 66.50, and 100.00 paid leaves 33.50 change.
  const Step day[] = {
      {0x01, {}, Ok("201", "0100", {}, "C503")},
      {0x02, {"221226", "0900"}, Ok("302", "0300", {}, "C903")},
      {0x03, {}, Ok("403", "0300", {"04", "D007", "0000", "010126", "0000"}, "4008")},
      {0x32, {"500.00"}, Ok("532", "0300", {"500.00", "500.00"}, "4C06")},
      {0x33, {"100.00"}, Ok("633", "0300", {"100.00", "400.00"}, "4906")},
      {0x60, {"01", "Milk", "02", "Bread"}, Ok("760", "0300", {}, "D103")},
      {0x61, {}, Ok("861", "0300", {"01", "Milk", "02", "Bread"}, "7108")},
      {0x63, {"01", "07", "01", "Kefir", "08", "00", "Yogurt"}, Ok("963", "0300", {}, "D603")},
      {0x64, {"01"}, Ok("164", "0300", {"07", "01", "Kefir", "08", "00", "Yogurt"}, "820A")},
      {0x10, {"00", "Op", "", "", "01", ""}, Ok("210", "0700", {"0400"}, "AB04")},
      {0x11,
       {"Tea", "", "12.50", "2.000", "", "00", ""},
       Ok("311", "0700", {"25.00", "25.00"}, "EF05")},
      {0x18,
       {"01", "07", "45.00", "1.000", "", "", ""},
       Ok("418", "0700", {"45.00", "70.00"}, "F905")},
      {0x16, {}, Ok("516", "0700", {"70.00"}, "E504")},
      {0x15, {"00", "5.000", "0.00", ""}, Ok("615", "0700", {"3.50", "70.00", "66.50"}, "E206")},
      {0x12, {}, Ok("712", "0700", {"66.50"}, "ED04")},
      {0x13, {"00", "100.00", ""}, Ok("813", "0700", {"0.00", "33.50"}, "C305")},
      {0x14, {}, Ok("914", "0300", {}, "D203")},
      {0x20,
       {"00", "Op", "", "", "", "00", "00", "00", "0000", "0000", "0000", "0000", "00", ""},
       Ok("120", "0700", {"0500"}, "AC04")},
      {0x21,
       {"Tea", "", "1.00", "1.000", "", "00", ""},
       Ok("221", "0700", {"1.00", "1.00"}, "8305")},
      {0x26, {}, Ok("326", "0700", {"1.00"}, "AE04")},
      {0x25, {"01", "0", "1.00", ""}, Ok("425", "0700", {"1.00", "1.00", "2.00"}, "6506")},
      {0x22, {}, Ok("522", "0700", {"2.00"}, "AD04")},
      {0x23, {"00", "5.00", ""}, Ok("623", "0700", {"0.00", "3.00"}, "8A05")},
      {0x24, {}, Ok("724", "0300", {}, "D103")},
      {0x34,
       {},
       Ok("834", "0300",
          {"468.50", "68.50", "0.00", "500.00", "100.00", "3.50", "1.00", "105.00", "0.00", "36.50",
           "0.00", "68.50", "0.00", "105.00", "0.00", "0.00", "0.00", "0.00", "0.00"},
          "D716")},
      {0x35, {}, Ok("935", "0300", {"0100", "0500", "0200"}, "7106")},
      {0x36, {"00"}, Ok("136", "0300", {"105.00", "0.00", "0.00", "0.00", "0.00", "0.00"}, "5009")},
      {0x37,
       {},
       Ok("237", "0300",
          {"45.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00",
           "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"},
          "5D13")},
      {0x43, {}, Ok("343", "0300", {"221226", "0905"}, "0306")},
      {0x45, {}, Ok("445", "0300", {"00", "00", "0000"}, "A505")},
      {0x4B,
       {"00"},
       Ok("54B", "0300", {"00", "\x8D\x80\x8B\x88\x97\x8D\x9B\x8C\x88", "00", "01", "00", "00", ""},
          "770B")},
      {0x4D, {}, Ok("64D", "0300", {"0000", "0000", "0000"}, "7606")},
      {0x82, {"00", "00"}, Ok("782", "0300", {"00"}, "5104")},
      {0x83,
       {},
       Ok("883", "0300", {"01", "01", "0100", "0100", "0100", "010126", "010126", "010126"},
          "3A0B")},
      {0x91, {"00"}, Ok("991", "0300", {"00", "0000", "00", "00"}, "2706")},
      {0x95, {}, Ok("195", "0300", {"DRAVELT-01", "9600", "01", "00", " ", "01", "00"}, "A809")},
      {0x96, {}, Ok("296", "0300", {"00000012345"}, "1006")},
      {0x97,
       {},
       Ok("397", "0300", {"00000012345", "0000123456", "007700000000", "010126", "0000054321"},
          "DE0D")},
      {0x31, {}, Ok("431", "0100", {}, "CA03")},
      {0x05, {"0", "221226", "221226"}, Ok("505", "0100", {"68.50", "0.00"}, "C305")},
      {0x06, {"0", "0100", "0100"}, Ok("606", "0100", {"68.50", "0.00"}, "C505")},
      {0x07, {"0", "221226", "221226"}, Ok("707", "0100", {"68.50", "0.00"}, "C705")},
      {0x08, {"0", "0100", "0100"}, Ok("808", "0100", {"68.50", "0.00"}, "C905")},
  };
  for (const Step& step : day) {
    // The code is cast to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << "command " << std::hex << int(step.code));
    EXPECT_EQ(emu.Exchange(frames.Next(step.code, step.fields)), step.answer);
  }
}

TEST(EmulatorParserTest, ParseRequestTakesFramesApart) {
  // Built and parsed again: the two-character password, the high code and the empty last field
  // must all survive.
  ParsedFrame p = ParseRequest(BuildRequest("pw", '7', 0x8C, {"0500", ""}));
  ASSERT_EQ(p.error, FrameError::None);
  EXPECT_EQ(p.request.password, "pw");
  EXPECT_EQ(p.request.packet_id, '7');
  EXPECT_EQ(p.request.code, 0x8C);
  EXPECT_EQ(p.request.fields, (std::vector<std::string>{"0500", ""}));
  // 0x02 + "209" + 0x1C + 0x03 adds up to 0xBC, so the digits are "BC00". They are accepted in
  // lower case too.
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
  // This frame has a wrong sum and a field without its separator. Checksum is reported, so the sum
  // is checked first.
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
  // With the sum put right, the same frame fails on the unfinished field.
  trailing += ChecksumText(trailing);
  EXPECT_EQ(ParseRequest(trailing).error, FrameError::Format);
  // Five characters before the identifier are more than the password may have; 0x40 refuses one of
  // that length as well.
  std::string long_header = std::string(
      "\x02"
      "abcde209\x1C\x03");
  long_header += ChecksumText(long_header);
  EXPECT_EQ(ParseRequest(long_header).error, FrameError::Format);
  // Empty, cut short or without a proper start. Which error is given is left open, only that none
  // of them passes as a request.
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
