// Raw port access and the status bytes: refusals, the kept status bytes and
// the bit test.
#include <gtest/gtest.h>

#include "core/driver_state.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

TEST(StatusBytesTest, NumbersOutsideOneToSevenReadZero) {
  DriverState& s = Driver();
  s.StatusBytes = {0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0};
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

TEST(StatusBytesTest, CheckStatusNumTestsBitsZeroToFifteen) {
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

TEST(RawPortWithoutLinkTest, RefusalsAndWhatTheyLeave) {
  DriverState& s = Driver();
  s.StatusBytes = {1, 2, 3, 4, 5, 6, 0};
  s.AnswerLength = 7;
  TFunc f;
  LONG r = -1;
  EXPECT_EQ(f.WriteComm(Bstr(u"abc"), 3, &r), S_OK);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(s.LastError, 177);

  Bstr p(u"stale");
  EXPECT_EQ(f.ReadComm(p.slot(), 4, &r), S_OK);
  EXPECT_EQ(r, 7);  // the previous count
  EXPECT_EQ(s.LastError, 177);
  EXPECT_EQ(SysStringLen(p), 0u);

  // No port: the status query fails at its first step and keeps the bytes.
  EXPECT_EQ(f.GetStatus(&r), S_OK);
  EXPECT_EQ(r, 0xF006);
  EXPECT_EQ(s.StatusBytes, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 0}));

  // A client frame goes to the port anyway and fails to go out.
  EXPECT_EQ(f.DllComWrite(Bstr(u"\x02"
                               "1"),
                          2, &r),
            S_OK);
  EXPECT_EQ(r, 160);
}

TEST(RawPortWithoutLinkTest, CountsBeyondSixteenBitsAreRefused) {
  DriverState& s = Driver();
  TFunc f;
  LONG r = -1;
  const std::vector<uint8_t> frame = s.FrameBuffer;
  for (LONG count : {65536, 70000, -1}) {
    EXPECT_EQ(f.DllComWrite(Bstr(u"x"), count, &r), S_OK);
    EXPECT_EQ(r, 0xF057) << count;
  }
  EXPECT_EQ(s.FrameBuffer, frame);
}

}  // namespace
}  // namespace dax::test
