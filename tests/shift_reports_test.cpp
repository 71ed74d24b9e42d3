// Shift, cash and report requests: the PC clock as explicit fields, amounts
// as money text, and the drawer step after every cash operation.
#include <gtest/gtest.h>

#include <string>

#include "support/device_requests.h"

namespace dax::test {
namespace {

// Hides the equal constant of device_requests.h inside this unnamed namespace. Fs puts an FS after
// each item, the last one too, so further fields can be appended without a separator.
const std::string kStamp = Fs({"030227", "0905"});

class ShiftRequestTest : public DeviceRequestTest {};

TEST_F(ShiftRequestTest, ShiftOpenAndSetDateSendTheClockAsFields) {
  f.ShiftOpen(Bstr(u""), &r);
  EXPECT_EQ(Last().code, "02");
  EXPECT_EQ(Last().fields, kStamp);
  // The argument brings its own FS and goes out unchanged after the stamp, so the empty one above
  // adds no field at all.
  f.ShiftOpen(Bstr(u"B\x1C"), &r);
  EXPECT_EQ(Last().fields, kStamp + "B\x1C");
  f.SetDate(&r);
  EXPECT_EQ(Last().code, "42");
  EXPECT_EQ(Last().fields, kStamp);
}

TEST_F(ShiftRequestTest, BareCommandsAndTheirStamps) {
  struct Case {
    HRESULT (TFunc::*method)(LONG*);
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
    // The checks below are shared by all the cases, so the trace tells which code failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ((f.*c.method)(&r), S_OK);
    EXPECT_EQ(Last().code, c.code);
    EXPECT_EQ(Last().fields, c.stamp ? kStamp : "");
  }
}

TEST_F(ShiftRequestTest, CashAmountsAsMoneyText) {
  f.ToCash(0, &r);
  EXPECT_EQ(Last().code, "32");
  EXPECT_EQ(Last().fields, kStamp + Fs({"0.00"}));
  f.ToCash(12345, &r);
  // Amounts count hundredths: 12345 becomes 123.45, and -7 below keeps its sign and gains the
  // leading zeros, -0.07.
  EXPECT_EQ(Last().fields, kStamp + Fs({"123.45"}));
  f.FromCash(-7, &r);
  EXPECT_EQ(Last().code, "33");
  EXPECT_EQ(Last().fields, kStamp + Fs({"-0.07"}));
}

TEST(CashWithoutLinkTest, RefusedAndNoDrawerPause) {
  DriverState& s = Driver();
  int paused = 0;
  s.Pause = [&](int ms) { paused += ms; };
  TFunc f;
  LONG r = -1;
  // The refusal leaves the HRESULT at S_OK; 177 arrives through r and LastError, and the drawer
  // pause must not run.
  EXPECT_EQ(f.ToCash(100, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(s.LastError, 177);
  EXPECT_EQ(f.FromCash(100, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(paused, 0);
}

}  // namespace
}  // namespace dax::test
