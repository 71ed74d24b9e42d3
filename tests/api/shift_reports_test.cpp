// Shift, cash and report requests as the register receives them: the PC
// clock as explicit fields, amounts as money text, and the drawer step after
// every cash operation, which leaves its own code in LastError.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_requests.h"

namespace dax::test {
namespace {

class ShiftRequestTest : public DeviceRequestTest {};

TEST_F(ShiftRequestTest, ShiftOpenAndSetDateSendTheClockAsFields) {
  EXPECT_EQ(Sent([&] { f.ShiftOpen(Bstr(u""), &r); }), Expect("02", kStamp));
  EXPECT_EQ(Sent([&] { f.ShiftOpen(Bstr(u"B\x1C"), &r); }, 41), Expect("02", kStamp + "B\x1C"));
  EXPECT_EQ(Sent([&] { f.SetDate(&r); }), Expect("42", kStamp));
}

TEST_F(ShiftRequestTest, BareCommandsAndTheirStamps) {
  struct Case {
    HRESULT (STDMETHODCALLTYPE TFunc::*method)(LONG*);
    const char* code;
    bool stamp;
  };
  const Case cases[] = {
      {&TFunc::ShiftClose, "31", true},     {&TFunc::XReport, "30", true},
      {&TFunc::GetMony, "34", true},        {&TFunc::GetResource, "03", true},
      {&TFunc::GetNumbers, "35", false},    {&TFunc::GetSerialNum, "96", false},
      {&TFunc::GetFiscalNums, "97", false}, {&TFunc::PrintEjournal, "72", false},
      {&TFunc::GetDate, "43", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Sent([&] { EXPECT_EQ((f.*c.method)(&r), S_OK); }),
              Expect(c.code, c.stamp ? kStamp : ""));
  }
}

// The cash command on one connection, the drawer byte on the next.
TEST_F(ShiftRequestTest, CashCommandThenTheDrawerPulse) {
  const struct {
    bool in;
    LONG sum;
    const char* code;
    const char* amount;
    uint8_t status;
  } cases[] = {
      {true, 0, "32", "0.00", 0}, {true, 12345, "32", "123.45", 0}, {false, 7, "33", "0.07", 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    TcpPeer peer;
    Driver().ServerPort = peer.Port();
    peer.Run({{ReadFrame(), Reply(MakeAnswer('1', 0, c.status))}, {ReadBytes(1)}});
    paused_ms = 0;
    EXPECT_EQ(c.in ? f.ToCash(c.sum, &r) : f.FromCash(c.sum, &r), S_OK);
    const std::vector<std::string> received = peer.Finish();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(ParseRequest(received[0]), Expect(c.code, kStamp + Fs({c.amount})));
    EXPECT_EQ(received[1], "\x05");
    // The command's code is the result; LastError is the drawer step's.
    EXPECT_EQ(r, c.status);
    EXPECT_EQ(Driver().LastError, 0);
    EXPECT_EQ(paused_ms, 100);
  }
}

TEST_F(ShiftRequestTest, DrawerFailureIsWhatLastErrorReports) {
  RefusingPort refusing;
  Driver().ServerPort = refusing.Port();
  EXPECT_EQ(f.ToCash(100, &r), S_OK);
  EXPECT_EQ(r, 160);                     // three refused attempts
  EXPECT_EQ(Driver().LastError, 10061);  // the refused drawer byte
  EXPECT_EQ(paused_ms, 100);
}

class CashWithoutLinkTest : public DriverTest {};

TEST_F(CashWithoutLinkTest, CashWithoutALinkIs177AndOpensNoDrawer) {
  int paused = 0;
  Driver().Pause = [&](int ms) { paused += ms; };
  TFunc f;
  LONG r = -1;
  EXPECT_EQ(f.ToCash(100, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(Driver().LastError, 177);
  EXPECT_EQ(f.FromCash(100, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(paused, 0);
}

}  // namespace
}  // namespace dax::test
