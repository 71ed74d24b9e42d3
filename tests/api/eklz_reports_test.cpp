// EKLZ report requests as the register receives them: the kind codes chosen
// by ReportType, 16-bit numbers and texts cut to their capacities.
#include <gtest/gtest.h>

#include "support/device_requests.h"

namespace dax::test {
namespace {

class EklzRequestTest : public DeviceRequestTest {};

TEST_F(EklzRequestTest, RangeReportsCarryKindCodeRangeAndClosingOne) {
  EXPECT_EQ(Sent([&] { f.EKLShiftsNumReport(1, 5, 9, &r); }),
            Expect("89", Fs({"06", "0500", "0900", "01"})));
  EXPECT_EQ(Sent([&] { f.EKLShiftsNumReport(0, 70000, 0x1234, &r); }),
            Expect("89", Fs({"07", "7011", "3412", "01"})));
  // ReportType counts as a whole: a zero low byte is not enough.
  EXPECT_EQ(Sent([&] { f.EKLShiftsNumReport(0x100, 1, 2, &r); }),
            Expect("89", Fs({"06", "0100", "0200", "01"})));

  EXPECT_EQ(Sent([&] { f.EKLShiftsDateReport(-1, Bstr(u"01022712"), Bstr(u"280227"), &r); }),
            Expect("88", Fs({"04", "010227", "280227", "01"})));
  EXPECT_EQ(Sent([&] { f.EKLShiftsDateReport(0, Bstr(u""), Bstr(u"x"), &r); }),
            Expect("88", Fs({"05", "", "x", "01"})));
}

TEST_F(EklzRequestTest, JournalNumbersAndKpk) {
  EXPECT_EQ(Sent([&] { f.EKLEJournalReport(70000, &r); }), Expect("8C", Fs({"7011"})));
  EXPECT_EQ(Sent([&] { f.EKLEJournalTotal(5, &r); }), Expect("8E", Fs({"0500"})));
  EXPECT_EQ(Sent([&] { f.EKLKPKReport(Bstr(u"1234567890"), &r); }), Expect("8A", Fs({"12345678"})));
  EXPECT_EQ(Sent([&] { f.EKLActivizationReport(&r); }, 62), Expect("8F", ""));
}

}  // namespace
}  // namespace dax::test
