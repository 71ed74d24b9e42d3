// A whole receipt against the register emulator, over the serial link and
// over TCP: every step's status, and the sums the register computed read
// back with the field methods.
#include <gtest/gtest.h>

#include <string>

#include "emulator/emulator.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

enum class Over { Serial, Tcp };

class ReceiptEmulatorTest : public DriverTest, public ::testing::WithParamInterface<Over> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    LONG r = -1;
    // FlagOem 0: frames in the OEM code page, as the register expects.
    if (GetParam() == Over::Tcp) {
      const uint16_t port = emulator.StartTcp();
      ASSERT_EQ(f.OpenTCPDLL(Bstr(u"Иванова"), Bstr(u""), Bstr(u"127.0.0.1"), port, 0, &r), S_OK);
    } else {
      const std::string path = emulator.StartPty();
      ASSERT_EQ(f.OpenDLL(Bstr(u"Иванова"), Bstr(u""),
                          Bstr(std::u16string(path.begin(), path.end())), 0, &r),
                S_OK);
    }
    ASSERT_EQ(r, 0) << std::hex << r;
  }
  void TearDown() override {
    LONG r;
    f.CloseDLL(&r);
    emulator.Stop();
    DriverTest::TearDown();
  }

  // An answer field holding an amount, in hundredths.
  LONG Amount(LONG field) {
    LONG value = 0;
    EXPECT_EQ(f.GetFldInt(field, &value), S_OK);
    EXPECT_EQ(Driver().LastError, 0) << "field " << field;
    return value;
  }

  emu::Emulator emulator;
  TFunc f;
};

TEST_P(ReceiptEmulatorTest, SaleFromStartToClose) {
  LONG r = -1;
  ASSERT_EQ(f.StartSeans(&r), S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(f.ShiftOpen(Bstr(u""), &r), S_OK);
  ASSERT_EQ(r, 0);

  ASSERT_EQ(f.StartReceipt(0, 1, Bstr(u"5"), Bstr(u"2"), Bstr(u""), &r), S_OK);
  ASSERT_EQ(r, 0);
  // Two of bread at 45.50, then 1.5 of milk at 89.90 with a free line.
  ASSERT_EQ(f.ItemReceipt(Bstr(u"Хлеб"), Bstr(u"001"), Bstr(u"шт"), Bstr(u""), 4550, 2000, 0, &r),
            S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 9100);
  EXPECT_EQ(Amount(6), 9100);
  ASSERT_EQ(f.ItemReceiptPlus(Bstr(u"Молоко"), Bstr(u"002"), Bstr(u"л"), Bstr(u""), Bstr(u"Акция"),
                              8990, 1500, 0, &r),
            S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 13485);
  EXPECT_EQ(Amount(6), 22585);

  ASSERT_EQ(f.SubTotalReceipt(&r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 22585);
  // A 10 per cent discount on the subtotal.
  ASSERT_EQ(f.ComissionReceipt(0, 10000, 0, &r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 2259);
  EXPECT_EQ(Amount(7), 20326);
  ASSERT_EQ(f.TotalReceipt(&r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 20326);
  ASSERT_EQ(f.TenderReceipt(0, 25000, Bstr(u""), &r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 0);     // nothing left to pay
  EXPECT_EQ(Amount(6), 4674);  // change
  ASSERT_EQ(f.CloseReceipt(&r), S_OK);
  ASSERT_EQ(r, 0);

  // The register's money registers: the cash and the day's sales.
  ASSERT_EQ(f.GetMony(&r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Amount(5), 20326);
  EXPECT_EQ(Amount(6), 20326);
  const std::string tape = emulator.Tape();
  EXPECT_NE(tape.find("Хлеб"), std::string::npos) << tape;
  EXPECT_NE(tape.find("Акция"), std::string::npos) << tape;
  EXPECT_NE(tape.find("Иванова"), std::string::npos) << tape;
}

TEST_P(ReceiptEmulatorTest, RegisterRefusalsPassThroughUnchanged) {
  LONG r = -1;
  ASSERT_EQ(f.StartSeans(&r), S_OK);
  // No shift open yet: the register's own code.
  EXPECT_EQ(f.StartReceipt(0, 1, Bstr(u""), Bstr(u""), Bstr(u""), &r), S_OK);
  EXPECT_EQ(r, 37);
  ASSERT_EQ(f.ShiftOpen(Bstr(u""), &r), S_OK);
  ASSERT_EQ(r, 0);
  // Closing or cancelling without a receipt is sent and refused.
  EXPECT_EQ(f.CloseReceipt(&r), S_OK);
  EXPECT_EQ(r, 13);
  EXPECT_EQ(f.CancelReceipt(&r), S_OK);
  EXPECT_EQ(r, 13);
  ASSERT_EQ(f.StartReceipt(0, 1, Bstr(u""), Bstr(u""), Bstr(u""), &r), S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(f.ItemReceipt(Bstr(u"A"), Bstr(u""), Bstr(u""), Bstr(u""), 100, 1000, 0, &r), S_OK);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(f.CancelReceipt(&r), S_OK);
  EXPECT_EQ(r, 0);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, ReceiptEmulatorTest, ::testing::Values(Over::Serial, Over::Tcp),
                         [](const auto& info) {
                           return std::string(info.param == Over::Tcp ? "Tcp" : "Serial");
                         });

}  // namespace
}  // namespace dax::test
