// Receipt requests as the register receives them: field order where it
// differs from the parameters, texts cut to their capacities, amounts and
// quantities as decimal text, and the free-text last field of the Plus forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

// Checks the exact request that receipt calls put on the wire. Sent runs a call and hands back the
// request the peer received, and Expect builds the command code and field bytes to compare it
// with. Numbers are chosen to overflow their fields and texts to exceed their capacity, so the
// expected bytes show what is cut. A second fixture has no connection and checks that receipt
// calls are then refused before a frame is built.
class ReceiptRequestTest : public DeviceRequestTest {};

TEST_F(ReceiptRequestTest, StartCarriesOperatorAndCopiesAfterThePlaceTexts) {
  // Only the low byte of the two numbers goes out, as two hex digits: 258 is 0x102 and becomes
  // "02", 0x103 becomes "03". The second number moves behind the place texts, ahead of the last
  // one.
  EXPECT_EQ(
      Sent([&] { f.StartReceipt(258, 0x103, Bstr(u"T1"), Bstr(u"P2"), Bstr(u"A3"), &r); }),
      Expect("10", kStamp + Fs({"02", codepage::WideToAnsi(u"Кассир"), "T1", "P2", "03", "A3"})));

  // The operator current at the call goes out; texts are cut, never padded.
  f.ChangeOpName(Bstr(u"Petrov"), &r);
  // The first text is cut to 16 characters and the last to 30. An empty one still sends its empty
  // field, so the later fields keep their places.
  EXPECT_EQ(Sent([&] {
              f.StartReceipt(0, 1, Bstr(u"12345678901234567890"), Bstr(),
                             Bstr(u"123456789012345678901234567890XYZ"), &r);
            }),
            Expect("10", kStamp + Fs({"00", "Petrov", "1234567890123456", "", "01",
                                      "123456789012345678901234567890"})));
}

TEST_F(ReceiptRequestTest, PlusFormsDifferOnlyInTheFreeText) {
  // The plain form is the baseline: an empty free text must give the same bytes, with no extra
  // separator.
  const std::string plain =
      Sent([&] { f.StartReceipt(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), &r); }).fields;
  EXPECT_EQ(
      Sent([&] { f.StartReceiptPlus(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), Bstr(u""), &r); }),
      Expect("10", plain));
  // The free text goes out unchanged; the trailer adds one FS when it lacks one.
  EXPECT_EQ(Sent([&] {
              f.StartReceiptPlus(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), Bstr(u"X\x1CY"), &r);
            }),
            Expect("10", plain + "X\x1CY\x1C"));
  // A text that already ends in FS gets no second one.
  EXPECT_EQ(Sent([&] { f.TotalReceiptPlus(Bstr(u"Z\x1C"), &r); }), Expect("12", "Z\x1C"));
  EXPECT_EQ(Sent([&] { f.TotalReceipt(&r); }), Expect("12", ""));
  EXPECT_EQ(Sent([&] { f.SubTotalReceiptPlus(Bstr(u"s"), &r); }), Expect("16", "s\x1C"));
  EXPECT_EQ(Sent([&] { f.SubTotalReceipt(&r); }), Expect("16", ""));
}

TEST_F(ReceiptRequestTest, ItemSendsMeasureAndSectionAroundTheWareType) {
  const Bstr name50(std::u16string(50, u'N'));
  // Money is in hundredths and quantity in thousandths, so 12345 is "123.45" and 1500 is "1.500".
  // The name is cut to 40 characters, the measure to 3, and 0x1FF to its low byte "FF". S7 is
  // passed before the numbers but goes out last.
  EXPECT_EQ(Sent([&] {
              f.ItemReceipt(name50, Bstr(u"C1"), Bstr(u"pcs."), Bstr(u"S7"), 12345, 1500, 0x1FF,
                            &r);
            }),
            Expect("11", Fs({std::string(40, 'N'), "C1", "123.45", "1.500", "pcs", "FF", "S7"})));
  // Zero money keeps its decimals, zero quantity has none.
  EXPECT_EQ(Sent([&] {
              f.ItemReceiptPlus(Bstr(u"W"), Bstr(std::u16string(25, u'c')), Bstr(u"kg"), Bstr(u""),
                                Bstr(u"F"), 0, 0, 1, &r);
            }),
            Expect("11", Fs({"W", std::string(20, 'c'), "0.00", "0", "kg", "01", ""}) + "F\x1C"));
  // Values below one unit get a leading zero, and the sign stays in front: -5 is "-0.05".
  EXPECT_EQ(Sent([&] { f.ItemReceipt(Bstr(u"W"), Bstr(), Bstr(), Bstr(), -5, 1, 2, &r); }),
            Expect("11", Fs({"W", "", "-0.05", "0.001", "", "02", ""})));
}

TEST_F(ReceiptRequestTest, NumberedItemCommissionAndTender) {
  EXPECT_EQ(Sent([&] { f.ItemDepReceipt(0x102, 7, 100, 25, Bstr(u"шт"), Bstr(u"X"), &r); }),
            Expect("18", Fs({"02", "07", "1.00", "0.025", codepage::WideToAnsi(u"шт"), "X"})));
  EXPECT_EQ(Sent([&] { f.ComissionReceipt(1, 12500, 45, &r); }),
            Expect("15", Fs({"01", "12.500", "0.45"})));
  EXPECT_EQ(Sent([&] { f.ComissionReceiptPlus(0, -1500, -12345, Bstr(u"c"), &r); }),
            Expect("15", Fs({"00", "-1.500", "-123.45"}) + "c\x1C"));
  EXPECT_EQ(Sent([&] { f.TenderReceipt(2, 7, Bstr(std::u16string(41, u'V')), &r); }),
            Expect("13", Fs({"02", "0.07", std::string(40, 'V')})));
  EXPECT_EQ(Sent([&] { f.TenderReceiptPlus(0, 123456, Bstr(u""), Bstr(u"t"), &r); }),
            Expect("13", Fs({"00", "1234.56", ""}) + "t\x1C"));
}

TEST_F(ReceiptRequestTest, CloseAndCancelPassTheRegistersCodeThrough) {
  // The peer answers 13, a nonzero code, so a call that reported plain success would be noticed.
  EXPECT_EQ(Sent([&] { f.CloseReceipt(&r); }, 13), Expect("14", ""));
  EXPECT_EQ(Sent([&] { f.CancelReceipt(&r); }, 13), Expect("17", kStamp));
}

TEST_F(ReceiptRequestTest, OemFramesCarryOemTexts) {
  // The fixture's session is closed first, so that the new one can be opened for OEM frames with a
  // Cyrillic operator name.
  f.CloseDLL(&r);
  ASSERT_EQ(f.OpenTCPDLL(Bstr(u"Кассир"), Bstr(u""), Bstr(u"127.0.0.1"), 1, 0, &r), S_OK);
  const std::string oem = Oem(u"Кассир");
  EXPECT_EQ(Sent([&] { f.StartReceipt(0, 1, Bstr(), Bstr(), Bstr(), &r); }),
            Expect("10", kStamp + Fs({"00", oem, "", "", "01", ""})));
}

class ReceiptWithoutLinkTest : public DriverTest {};

TEST_F(ReceiptWithoutLinkTest, ReceiptStepsWithoutALinkAre177AndBuildNothing) {
  TFunc f;
  LONG r = -1;
  // The refusal arrives only through r; the HRESULT stays S_OK. Starting r at -1 shows that the
  // method wrote it.
  EXPECT_EQ(f.StartReceipt(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(f.ItemReceiptPlus(Bstr(u"W"), Bstr(), Bstr(), Bstr(), Bstr(u"F"), 1, 1, 1, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(f.CloseReceipt(&r), S_OK);
  EXPECT_EQ(r, 177);
  // An empty frame and an unmoved packet number show that the refusal came before any request was
  // built.
  EXPECT_EQ(Driver().FrameLength(), 0u);
  EXPECT_EQ(Driver().PacketId, '1');
}

}  // namespace
}  // namespace dax::test
