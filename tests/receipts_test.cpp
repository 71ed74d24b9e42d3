// Receipt requests field by field: order where it differs from the
// parameters, texts cut to their capacities, amounts and quantities as the
// register's decimal text, and the free-text last field of the Plus forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

// Makes receipt calls through the fixture's TFunc and compares the code and fields of the last
// request with the expected text. The expected fields are joined by Fs, and start and cancel share
// the stamp built here. The last test does without the fixture, so its calls meet a driver with no
// link and must leave the driver's frame and packet id alone.
const std::string kStamp = Fs({"030227", "0905"});

class ReceiptRequestTest : public DeviceRequestTest {};

TEST_F(ReceiptRequestTest, StartCarriesOperatorAndCopiesAfterThePlaceTexts) {
  // Both numbers are wider than a byte and only the low byte goes out: 258 is 0x102 and gives 02,
  // 0x103 gives 03. The operator name is no parameter of the call; it comes from the driver.
  f.StartReceipt(258, 0x103, Bstr(u"T1"), Bstr(u"P2"), Bstr(u"A3"), &r);
  const Request q = Last();
  ASSERT_TRUE(q.ok);
  EXPECT_EQ(q.code, "10");
  EXPECT_EQ(q.fields, kStamp + Fs({"02", codepage::WideToAnsi(u"Кассир"), "T1", "P2", "03", "A3"}));

  // The operator current at the call is the one that goes out.
  f.ChangeOpName(Bstr(u"Petrov"), &r);
  // The first text is cut from 20 characters to 16 and the last from 33 to 30. The Bstr without
  // text still sends its empty field, so the later fields keep their places.
  f.StartReceipt(0, 1, Bstr(u"12345678901234567890"), Bstr(),
                 Bstr(u"123456789012345678901234567890XYZ"), &r);
  EXPECT_EQ(Last().fields, kStamp + Fs({"00", "Petrov", "1234567890123456", "", "01",
                                        "123456789012345678901234567890"}));
}

TEST_F(ReceiptRequestTest, PlusFormsDifferOnlyInTheFreeText) {
  f.StartReceipt(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), &r);
  // The plain form's fields are the baseline: an empty free text must add nothing to them, not
  // even a separator.
  const std::string plain = Last().fields;
  f.StartReceiptPlus(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), Bstr(u""), &r);
  EXPECT_EQ(Last().fields, plain);

  // The free text goes out unchanged; the trailer adds one FS when it lacks one.
  f.StartReceiptPlus(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), Bstr(u"X\x1CY"), &r);
  // The separator inside the text is not escaped, so X and Y arrive as two fields.
  EXPECT_EQ(Last().fields, plain + "X\x1CY\x1C");
  f.TotalReceiptPlus(Bstr(u"Z\x1C"), &r);
  EXPECT_EQ(Last().fields, "Z\x1C");
  f.TotalReceipt(&r);
  EXPECT_EQ(Last().code, "12");
  EXPECT_EQ(Last().fields, "");
}

TEST_F(ReceiptRequestTest, ItemSendsMeasureAndSectionAroundTheWareType) {
  const std::u16string name50(50, u'N');
  // Amounts are in hundredths and quantities in thousandths: 12345 gives 123.45 and 1500 gives
  // 1.500. The name is cut to 40 characters, the measure to 3, and 0x1FF to its low byte FF.
  f.ItemReceipt(Bstr(name50), Bstr(u"C1"), Bstr(u"pcs."), Bstr(u"S7"), 12345, 1500, 0x1FF, &r);
  const Request q = Last();
  EXPECT_EQ(q.code, "11");
  EXPECT_EQ(q.fields, Fs({std::string(40, 'N'), "C1", "123.45", "1.500", "pcs", "FF", "S7"}));

  // Zero money keeps its decimals, zero quantity has none.
  f.ItemReceiptPlus(Bstr(u"W"), Bstr(std::u16string(25, u'c')), Bstr(u"kg"), Bstr(u""), Bstr(u"F"),
                    0, 0, 1, &r);
  EXPECT_EQ(Last().fields, Fs({"W", std::string(20, 'c'), "0.00", "0", "kg", "01", ""}) + "F\x1C");
  // The sign must survive when the whole part is zero: -5 hundredths is -0.05.
  f.ItemReceipt(Bstr(u"W"), Bstr(u""), Bstr(u""), Bstr(u""), -5, 1, 2, &r);
  EXPECT_EQ(Last().fields, Fs({"W", "", "-0.05", "0.001", "", "02", ""}));
}

TEST_F(ReceiptRequestTest, NumberedItemCommissionAndTender) {
  f.ItemDepReceipt(0x102, 7, 100, 25, Bstr(u"шт"), Bstr(u"X"), &r);
  EXPECT_EQ(Last().code, "18");
  EXPECT_EQ(Last().fields, Fs({"02", "07", "1.00", "0.025", codepage::WideToAnsi(u"шт"), "X"}));

  // The two numbers have different scales: 12500 has three decimals and gives 12.500, 45 has two
  // and gives 0.45.
  f.ComissionReceipt(1, 12500, 45, &r);
  EXPECT_EQ(Last().code, "15");
  EXPECT_EQ(Last().fields, Fs({"01", "12.500", "0.45"}));
  f.ComissionReceiptPlus(0, -1500, -12345, Bstr(u"c"), &r);
  EXPECT_EQ(Last().fields, Fs({"00", "-1.500", "-123.45"}) + "c\x1C");

  f.TenderReceipt(2, 7, Bstr(std::u16string(41, u'V')), &r);
  EXPECT_EQ(Last().code, "13");
  EXPECT_EQ(Last().fields, Fs({"02", "0.07", std::string(40, 'V')}));
  f.TenderReceiptPlus(0, 123456, Bstr(u""), Bstr(u"t"), &r);
  EXPECT_EQ(Last().fields, Fs({"00", "1234.56", ""}) + "t\x1C");
}

TEST_F(ReceiptRequestTest, BareStepsAndTheStampOfCancel) {
  f.SubTotalReceipt(&r);
  EXPECT_EQ(Last().code, "16");
  EXPECT_EQ(Last().fields, "");
  f.SubTotalReceiptPlus(Bstr(u"s"), &r);
  EXPECT_EQ(Last().fields, "s\x1C");
  f.CloseReceipt(&r);
  EXPECT_EQ(Last().code, "14");
  EXPECT_EQ(Last().fields, "");
  f.CancelReceipt(&r);
  EXPECT_EQ(Last().code, "17");
  // Cancel carries the same stamp as start, while close above sends no fields.
  EXPECT_EQ(Last().fields, kStamp);
}

TEST(ReceiptWithoutLinkTest, RefusedWith177AndNothingBuilt) {
  TFunc f;
  LONG r = -1;
  // Copies taken before the calls, to show that a refused call neither builds a frame nor uses up
  // a packet id.
  const std::vector<uint8_t> frame = Driver().FrameBuffer;
  const char id = Driver().PacketId;
  // The refusal comes back in r; the method itself still returns S_OK.
  EXPECT_EQ(f.StartReceipt(1, 1, Bstr(u"T"), Bstr(u"P"), Bstr(u"A"), &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(f.ItemReceiptPlus(Bstr(u"W"), Bstr(), Bstr(), Bstr(), Bstr(u"F"), 1, 1, 1, &r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(f.CloseReceipt(&r), S_OK);
  EXPECT_EQ(r, 177);
  EXPECT_EQ(Driver().FrameBuffer, frame);
  EXPECT_EQ(Driver().PacketId, id);
}

}  // namespace
}  // namespace dax::test
