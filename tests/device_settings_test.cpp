// Settings requests: header, tail and operator lines cut to their
// capacities, the two operator-name forms, payment flags and 16-bit values.
#include <gtest/gtest.h>

#include <string>

#include "support/device_requests.h"

namespace dax::test {
namespace {

// Calls settings methods and reads back, through Last(), the code and fields of the request just
// sent. Texts are cut to the capacity of their field, and numbers go out as hex, 16-bit ones low
// byte first. The stamp is the date and time that requests 41 and 46 carry ahead of their lines;
// 4E goes without it.
const std::string kStamp = Fs({"030227", "0905"});

class SettingsRequestTest : public DeviceRequestTest {};

TEST_F(SettingsRequestTest, HeaderAndTailLinesCutToTheirCapacities) {
  // 45 characters exceed both capacities met here: 38 in request 41, 40 in 4E and 46.
  const Bstr line45(std::u16string(45, u'h'));
  f.SetHeader(line45, Bstr(u"b"), Bstr(), Bstr(u"d"), &r);
  EXPECT_EQ(Last().code, "41");
  EXPECT_EQ(Last().fields, kStamp + Fs({std::string(38, 'h'), "b", "", "d"}));
  f.SetHeaderNew(line45, Bstr(u"2"), Bstr(u"3"), Bstr(u"4"), Bstr(u"5"), Bstr(u"6"), &r);
  EXPECT_EQ(Last().code, "4E");
  EXPECT_EQ(Last().fields, Fs({std::string(40, 'h'), "2", "3", "4", "5", "6"}));
  f.SetTail(Bstr(u"t"), line45, Bstr(u""), Bstr(u"z"), &r);
  EXPECT_EQ(Last().code, "46");
  EXPECT_EQ(Last().fields, kStamp + Fs({"t", std::string(40, 'h'), "", "z"}));
}

TEST_F(SettingsRequestTest, OperatorNamesInThreeOrSixFieldsUnderCode47) {
  const Bstr n1(u"1234567890123456789"), n2(u"B"), n3(u"C"), n4(u"D"), n5(u"E"), n6(u"F");
  f.SetOperNames(n1, n2, n3, n4, n5, n6, 1, &r);
  EXPECT_EQ(Last().code, "47");
  EXPECT_EQ(Last().fields, Fs({"123456789012345", "B", "C", "D", "E", "F"}));
  // 256 has a zero low byte, so it picks the three-field form just as 0 does.
  for (LONG ncmd : {0, 256}) {
    f.SetOperNames(n1, n2, n3, n4, n5, n6, ncmd, &r);
    EXPECT_EQ(Last().code, "47");
    EXPECT_EQ(Last().fields, Fs({"123456789012345", "B", "C"}));
  }
}

TEST_F(SettingsRequestTest, PaymentRecordAndDocumentParameters) {
  // 300 is 0x12C and leaves as its low byte, 2C; the 5 is a flag, so it becomes 01.
  f.SetPayment(300, Bstr(u"Cash"), 0, 5, 0x101, 2, Bstr(u"1.5"), &r);
  EXPECT_EQ(Last().code, "4A");
  EXPECT_EQ(Last().fields, Fs({"2C", "Cash", "00", "01", "01", "02", "1.5"}));
  f.SetPayment(1, Bstr(std::u16string(20, u'p')), -1, 0, 0, 0, Bstr(std::u16string(21, u'9')), &r);
  EXPECT_EQ(Last().fields,
            Fs({"01", std::string(19, 'p'), "01", "00", "00", "00", std::string(19, '9')}));
  f.GetPayment(0x105, &r);
  EXPECT_EQ(Last().code, "4B");
  EXPECT_EQ(Last().fields, Fs({"05"}));

  // 70000 is 0x11170; its low 16 bits, 0x1170, go out as 7011.
  f.SetParamDoc(1, 0x1234, 70000, &r);
  EXPECT_EQ(Last().code, "4C");
  EXPECT_EQ(Last().fields, Fs({"0100", "3412", "7011"}));
  f.GetParamDoc(&r);
  EXPECT_EQ(Last().code, "4D");
  EXPECT_EQ(Last().fields, "");
}

}  // namespace
}  // namespace dax::test
