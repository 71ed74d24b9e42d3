// Settings requests as the register receives them: header, tail and operator
// lines cut to their capacities, the two operator-name forms, payment flags
// and 16-bit values.
#include <gtest/gtest.h>

#include <string>

#include "support/device_requests.h"

namespace dax::test {
namespace {

class SettingsRequestTest : public DeviceRequestTest {};

TEST_F(SettingsRequestTest, HeaderAndTailLinesCutToTheirCapacities) {
  // At 45 characters the line is longer than each capacity: SetHeader keeps 38, SetHeaderNew and
  // SetTail keep 40. Empty lines still take a field.
  const Bstr line45(std::u16string(45, u'h'));
  EXPECT_EQ(Sent([&] { f.SetHeader(line45, Bstr(u"b"), Bstr(), Bstr(u"d"), &r); }),
            Expect("41", kStamp + Fs({std::string(38, 'h'), "b", "", "d"})));
  EXPECT_EQ(Sent([&] {
              f.SetHeaderNew(line45, Bstr(u"2"), Bstr(u"3"), Bstr(u"4"), Bstr(u"5"), Bstr(u"6"),
                             &r);
            }),
            Expect("4E", Fs({std::string(40, 'h'), "2", "3", "4", "5", "6"})));
  EXPECT_EQ(Sent([&] { f.SetTail(Bstr(u"t"), line45, Bstr(u""), Bstr(u"z"), &r); }, 21),
            Expect("46", kStamp + Fs({"t", std::string(40, 'h'), "", "z"})));
}

TEST_F(SettingsRequestTest, OperatorNamesInThreeOrSixFieldsUnderCode47) {
  // The first name has 19 characters and goes out as 15.
  const Bstr n1(u"1234567890123456789"), n2(u"B"), n3(u"C"), n4(u"D"), n5(u"E"), n6(u"F");
  EXPECT_EQ(Sent([&] { f.SetOperNames(n1, n2, n3, n4, n5, n6, 1, &r); }),
            Expect("47", Fs({"123456789012345", "B", "C", "D", "E", "F"})));
  // Only the low byte of ncmd selects the form: 256 has a zero low byte and gives three fields
  // like 0, while 1 gives six.
  for (LONG ncmd : {0, 256}) {
    EXPECT_EQ(Sent([&] { f.SetOperNames(n1, n2, n3, n4, n5, n6, ncmd, &r); }),
              Expect("47", Fs({"123456789012345", "B", "C"})));
  }
}

TEST_F(SettingsRequestTest, PaymentRecordAndDocumentParameters) {
  // The payment number goes out as its low byte, 300 = 0x12C as "2C". The third and fourth
  // arguments become "00" or "01", so 5 gives "01", but the sixth keeps its value 2.
  EXPECT_EQ(Sent([&] { f.SetPayment(300, Bstr(u"Cash"), 0, 5, 0x101, 2, Bstr(u"1.5"), &r); }),
            Expect("4A", Fs({"2C", "Cash", "00", "01", "01", "02", "1.5"})));
  EXPECT_EQ(
      Sent([&] {
        // Both texts are cut to 19 characters, from 20 and from 21, and -1 counts as a set flag.
        f.SetPayment(1, Bstr(std::u16string(20, u'p')), -1, 0, 0, 0, Bstr(std::u16string(21, u'9')),
                     &r);
      }),
      Expect("4A", Fs({"01", std::string(19, 'p'), "01", "00", "00", "00", std::string(19, '9')})));
  EXPECT_EQ(Sent([&] { f.GetPayment(0x105, &r); }), Expect("4B", Fs({"05"})));
  // Values are 16-bit with the low byte first: 0x1234 gives "3412", and 70000 is cut to 4464 =
  // 0x1170, which gives "7011".
  EXPECT_EQ(Sent([&] { f.SetParamDoc(1, 0x1234, 70000, &r); }),
            Expect("4C", Fs({"0100", "3412", "7011"})));
  EXPECT_EQ(Sent([&] { f.GetParamDoc(&r); }), Expect("4D", ""));
}

}  // namespace
}  // namespace dax::test
