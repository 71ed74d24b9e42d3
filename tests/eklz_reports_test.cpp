// EKLZ report requests: the kind codes chosen by ReportType, 16-bit numbers
// and texts cut to their capacities.
#include <gtest/gtest.h>

#include "support/device_requests.h"

namespace dax::test {
namespace {

class EklzRequestTest : public DeviceRequestTest {};

TEST_F(EklzRequestTest, RangeReportsCarryKindCodeRangeAndClosingOne) {
  f.EKLShiftsNumReport(1, 5, 9, &r);
  EXPECT_EQ(Last().code, "89");
  EXPECT_EQ(Last().fields, Fs({"06", "0500", "0900", "01"}));
  f.EKLShiftsNumReport(0, 70000, 0x1234, &r);
  EXPECT_EQ(Last().fields, Fs({"07", "7011", "3412", "01"}));
  // ReportType counts as a whole: only its low byte being zero is not enough.
  f.EKLShiftsNumReport(0x100, 1, 2, &r);
  EXPECT_EQ(Last().fields, Fs({"06", "0100", "0200", "01"}));

  f.EKLShiftsDateReport(-1, Bstr(u"01022712"), Bstr(u"280227"), &r);
  EXPECT_EQ(Last().code, "88");
  EXPECT_EQ(Last().fields, Fs({"04", "010227", "280227", "01"}));
  f.EKLShiftsDateReport(0, Bstr(u""), Bstr(u"x"), &r);
  EXPECT_EQ(Last().fields, Fs({"05", "", "x", "01"}));
}

TEST_F(EklzRequestTest, JournalNumbersAndKpk) {
  f.EKLEJournalReport(70000, &r);
  EXPECT_EQ(Last().code, "8C");
  EXPECT_EQ(Last().fields, Fs({"7011"}));
  f.EKLEJournalTotal(5, &r);
  EXPECT_EQ(Last().code, "8E");
  EXPECT_EQ(Last().fields, Fs({"0500"}));
  f.EKLKPKReport(Bstr(u"1234567890"), &r);
  EXPECT_EQ(Last().code, "8A");
  EXPECT_EQ(Last().fields, Fs({"12345678"}));
  f.EKLActivizationReport(&r);
  EXPECT_EQ(Last().code, "8F");
  EXPECT_EQ(Last().fields, "");
}

}  // namespace
}  // namespace dax::test
