// The link lifecycle as far as it needs no device: TCP selection, refusals,
// operator, password and settings text.
#include <gtest/gtest.h>

#include "api/func.h"
#include "core/driver_state.h"

namespace dax {
namespace {

// Owns a BSTR for the length of one call: as a temporary argument it is freed at the end of the
// full expression, after the callee has returned.
class Text {
 public:
  explicit Text(const char16_t* s) : b_(SysAllocString(s)) {}
  ~Text() { SysFreeString(b_); }
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

class ConnectionTest : public ::testing::Test {
 protected:
  // The link belongs to driver state that outlives the test's TFunc, so it is closed here for the
  // next test; the result is ignored because the link may be closed already.
  void TearDown() override {
    LONG r;
    f.CloseDLL(&r);
  }
  LONG OpenTcp(const char16_t* op, const char16_t* psw, LONG flag_oem = 0) {
    LONG r = -1;
    EXPECT_EQ(f.OpenTCPDLL(Text(op), Text(psw), Text(u"127.0.0.1"), 9, flag_oem, &r), S_OK);
    return r;
  }
  TFunc f;
};

TEST_F(ConnectionTest, TcpSelectionAndRefusals) {
  LONG r = -1;
  EXPECT_EQ(f.CloseDLL(&r), S_OK);
  EXPECT_EQ(r, 177);
  // The name has 20 characters and is cut to 15; the password is cut to 4.
  EXPECT_EQ(OpenTcp(u"Иванов Иван Иванович", u"123456"), 0);
  DriverState& s = Driver();
  EXPECT_TRUE(s.LinkOpen && s.TcpMode && s.ConvertToOem);
  EXPECT_EQ(s.OperatorName.size(), 15u);
  EXPECT_EQ(s.LinkPassword, "1234");
  EXPECT_EQ(s.ServerPort, 9);

  // A second open through another object is refused and changes nothing.
  TFunc other;
  EXPECT_EQ(other.OpenTCPDLL(Text(u"B"), Text(u"9"), Text(u"x"), 1, 1, &r), S_OK);
  EXPECT_EQ(r, 178);
  EXPECT_EQ(s.LinkPassword, "1234");
  EXPECT_EQ(other.OpenDLL(Text(u"B"), Text(u"9"), Text(u"/dev/null"), 1, &r), S_OK);
  EXPECT_EQ(r, 178);

  // The link is shared by the objects, so one that did not open it can close it.
  EXPECT_EQ(other.CloseDLL(&r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(s.LinkOpen || s.TcpMode);
  EXPECT_EQ(s.OperatorName.size(), 15u);  // outlives the close
}

TEST_F(ConnectionTest, FlagOemAndServerPortLow16Bits) {
  LONG r = -1;
  // The port keeps its low 16 bits: 70000 - 65536 = 4464. A flag_oem of 1 turns the OEM conversion
  // off, while 0 turns it on.
  EXPECT_EQ(f.OpenTCPDLL(Text(u"A"), Text(u""), Text(u"localhost"), 70000, 1, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(Driver().ConvertToOem);
  EXPECT_EQ(Driver().ServerPort, 4464);
}

TEST_F(ConnectionTest, TimeoutsNeedASerialPort) {
  LONG r = -1;
  EXPECT_EQ(f.SetCommTimeoutMs(10, 10, &r), S_OK);
  EXPECT_EQ(r, 177);
  OpenTcp(u"A", u"");
  // With a TCP link open the refusal changes from 177, no link, to 0xF006.
  EXPECT_EQ(f.SetCommTimeout(1, 1, &r), S_OK);
  EXPECT_EQ(r, 0xF006);
}

TEST_F(ConnectionTest, OperatorNameAndSettingsTextNeedNoLink) {
  LONG r = -1;
  EXPECT_EQ(f.ChangeOpName(Text(u"12345678901234567890"), &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().OperatorName, "123456789012345");

  // Texts of 29 and of 256 characters are refused with 192, the first shown to leave the settings
  // unchanged; the 33-character text is accepted.
  EXPECT_EQ(f.SetCommParam(Text(std::u16string(29, u'x').c_str()), &r), S_OK);
  EXPECT_EQ(r, 192);
  EXPECT_EQ(Driver().CommSettings, "baud=9600 parity=n data=8 stop=1");
  EXPECT_EQ(f.SetCommParam(Text(u"baud=19200 parity=n data=8 stop=1"), &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Driver().CommSettings, "baud=19200 parity=n data=8 stop=1");
  EXPECT_EQ(f.SetCommParam(Text(std::u16string(256, u'x').c_str()), &r), S_OK);
  EXPECT_EQ(r, 192);
  // Puts the earlier text back, since the settings live in the shared driver state.
  Driver().CommSettings = "baud=9600 parity=n data=8 stop=1";
}

TEST_F(ConnectionTest, WithoutTheFrameBufferTheOpensAndTheCloseRefuse) {
  DriverState& s = Driver();
  s.BuffersReady = false;
  LONG r = -1;
  EXPECT_EQ(f.OpenTCPDLL(Text(u"A"), Text(u""), Text(u"127.0.0.1"), 9, 0, &r), S_OK);
  EXPECT_EQ(r, 182);
  EXPECT_EQ(f.OpenDLL(Text(u"A"), Text(u""), Text(u"/dev/null"), 0, &r), S_OK);
  EXPECT_EQ(r, 182);
  EXPECT_EQ(f.CloseDLL(&r), S_OK);
  EXPECT_EQ(r, 182);
  EXPECT_FALSE(s.LinkOpen);
  // A command tests the link, not the buffer, and so gives 177 where the opens and the close give
  // 182.
  EXPECT_EQ(f.XReport(&r), S_OK);
  EXPECT_EQ(r, 177);
  // Set again before TearDown, whose close would otherwise be refused, and for the tests that
  // follow.
  s.BuffersReady = true;
}

TEST_F(ConnectionTest, VersionText) {
  BSTR v = nullptr;
  EXPECT_EQ(f.GetDllVer(&v), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(v), SysStringLen(v)), u"270502-16.00");
  SysFreeString(v);
}

TEST_F(ConnectionTest, CommandsWithTheLinkClosedSendNothing) {
  DriverState& s = Driver();
  // An unchanged packet identifier shows that the refused command did not start a request.
  const char id = s.PacketId;
  LONG r = -1;
  EXPECT_EQ(f.StartSeans(&r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(s.PacketId, id);
}

}  // namespace
}  // namespace dax
