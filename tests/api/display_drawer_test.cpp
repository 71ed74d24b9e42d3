// The cash drawer and the customer display: the exact bytes on the serial
// port and on the TCP link, the display's OEM text, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_requests.h"

namespace dax::test {
namespace {

// Each display operation starts with the first sequence and ends with the second, so that later
// output goes to the printer again. Both are three bytes long.
const std::string kSelectDisplay = "\x1B=\x02";
const std::string kSelectPrinter = "\x1B=\x01";

class DisplayDrawerSerialTest : public SerialDeviceTest {};

TEST_F(DisplayDrawerSerialTest, DrawerPulseIsOneByteAndAPause) {
  Open();
  EXPECT_EQ(f.CashDriverOpen(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(paused_ms, 100);
  EXPECT_EQ(peer.Finish(), "\x05");
}

TEST_F(DisplayDrawerSerialTest, DisplaySequences) {
  Open();
  EXPECT_EQ(f.InitDisplay(&r), S_OK);
  EXPECT_EQ(r, 0);
  // Length 0 clears the display: the text is ignored and a single 0x0C is sent.
  EXPECT_EQ(f.ShowDisplay(Bstr(u"ignored"), 0, &r), S_OK);
  EXPECT_EQ(r, 0);
  // The length decides how many bytes go out: "ab" with 4 is padded with two zero bytes, and
  // "abcdef" with 3 is cut to "abc".
  EXPECT_EQ(f.ShowDisplay(Bstr(u"ab"), 4, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(f.ShowDisplay(Bstr(u"abcdef"), 3, &r), S_OK);
  // The padded text is built with an explicit length, because a plain literal would end at its
  // first zero byte.
  EXPECT_EQ(peer.Finish(), kSelectDisplay + "\x1B@" + kSelectPrinter +     //
                               kSelectDisplay + "\x0C" + kSelectPrinter +  //
                               kSelectDisplay + std::string("ab\0\0", 4) + kSelectPrinter +
                               kSelectDisplay + "abc" + kSelectPrinter);
}

// The display takes OEM text whatever the frames use.
TEST_F(DisplayDrawerSerialTest, DisplayTextIsOemWhateverConvertToOemSays) {
  for (LONG flag_oem : {0, 1}) {
    SCOPED_TRACE(flag_oem);
    // Each pass needs a pseudo-terminal of its own, since Finish ends the exchange on it.
    PtyPeer line;
    const std::string& path = line.Path();
    ASSERT_EQ(f.OpenDLL(Bstr(u"A"), Bstr(u""), Bstr(std::u16string(path.begin(), path.end())),
                        flag_oem, &r),
              S_OK);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(f.ShowDisplay(Bstr(u"Привет"), 6, &r), S_OK);
    EXPECT_EQ(r, 0);
    // Closed in each pass, because an open is refused while the link is still open.
    f.CloseDLL(&r);
    EXPECT_EQ(line.Finish(), kSelectDisplay + Oem(u"Привет") + kSelectPrinter);
  }
}

TEST_F(DisplayDrawerSerialTest, LengthsBeyondSixteenBitsAreRefusedBeforeAnyByte) {
  Open();
  // 65536 is the first value beyond 16 bits, and -1 is refused like the large ones. The empty
  // capture at the end shows that not even the select sequence was sent.
  for (LONG len : {65536, 70000, -1}) {
    EXPECT_EQ(f.ShowDisplay(Bstr(u"x"), len, &r), S_OK);
    EXPECT_EQ(r, 0xF057) << len;
  }
  EXPECT_EQ(peer.Finish(), "");
}

class DisplayDrawerTcpTest : public DeviceRequestTest {};

// Over TCP each operation is one send-only connection carrying every byte.
TEST_F(DisplayDrawerTcpTest, EachOperationIsOneSendOnlyConnection) {
  TcpPeer peer;
  Driver().ServerPort = peer.Port();
  // Byte counts of the four operations: 3 + 2 + 3 = 8 for the reset, 3 + 4 + 3 = 10 for the text,
  // 3 + 1 + 3 = 7 for the clear, and 1 for the drawer.
  peer.Run({{ReadBytes(8)}, {ReadBytes(10)}, {ReadBytes(7)}, {ReadBytes(1)}});
  EXPECT_EQ(f.InitDisplay(&r), S_OK);
  EXPECT_EQ(r, 0);
  // Four of the six characters are shown, one OEM byte each.
  EXPECT_EQ(f.ShowDisplay(Bstr(u"Да!xyz"), 4, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(f.ShowDisplay(Bstr(u""), 0, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(f.CashDriverOpen(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(paused_ms, 100);
  EXPECT_EQ(peer.Finish(), (std::vector<std::string>{
                               kSelectDisplay + "\x1B@" + kSelectPrinter,
                               kSelectDisplay + Oem(u"Да!x") + kSelectPrinter,
                               kSelectDisplay + "\x0C" + kSelectPrinter,
                               "\x05",
                           }));
}

TEST_F(DisplayDrawerTcpTest, RefusedConnectionGivesTheSocketError) {
  RefusingPort refusing;
  Driver().ServerPort = refusing.Port();
  EXPECT_EQ(f.InitDisplay(&r), S_OK);
  // 10061 is the Winsock code for a refused connection.
  EXPECT_EQ(r, 10061);
  EXPECT_EQ(f.ShowDisplay(Bstr(u"a"), 1, &r), S_OK);
  EXPECT_EQ(r, 10061);
  EXPECT_EQ(f.CashDriverOpen(&r), S_OK);
  EXPECT_EQ(r, 10061);
}

class DisplayDrawerWithoutLinkTest : public DriverTest {};

TEST_F(DisplayDrawerWithoutLinkTest, AllThreeAre177AndTheDrawerDoesNotPause) {
  int paused = 0;
  // Replaces the pause with a counter, so that a pause made despite the refusal would show up in
  // the sum.
  Driver().Pause = [&](int ms) { paused += ms; };
  TFunc f;
  LONG r = -1;
  EXPECT_EQ(f.CashDriverOpen(&r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(f.InitDisplay(&r), S_OK);
  EXPECT_EQ(r, 177);
  // The length is out of range as well, but the link is tested first, so the result is 177 and not
  // 0xF057.
  EXPECT_EQ(f.ShowDisplay(Bstr(u"a"), 70000, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(paused, 0);
}

}  // namespace
}  // namespace dax::test
