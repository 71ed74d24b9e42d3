// What the emulated register computes and prints: slip sheets, commissions,
// the second receipt family, settings read back, the clock, and the EKLZ and
// fiscal memory reports drawn from its journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

using Fields = std::vector<std::string>;

// Each test gets a fresh register with a fixed clock and one frame maker for its whole run. The
// constructor already opens a shift with 0x02, so a test can sell at once; tests that need another
// shift close this one with 0x31 first.
class EmulatorDocumentsTest : public ::testing::Test {
 protected:
  EmulatorDocumentsTest()
      : emu([] {
          Options o;
          o.clock = [] { return LocalTime{2026, 12, 22, 9, 5, 0}; };
          return o;
        }()) {
    Expect(0x01, {}, 0);
    Expect(0x02, {"221226", "0900"}, 0);
  }
  Answer Send(uint8_t code, const Fields& fields = {}) {
    return ParseAnswer(emu.Exchange(frames.Next(code, fields)));
  }
  // Checks the answer and hands back its data fields; a refusal is expected by passing its status.
  // EXPECT is used because a fatal ASSERT cannot leave a function that returns a value.
  Fields Expect(uint8_t code, const Fields& fields, int status) {
    const Answer a = Send(code, fields);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.status, status) << "command " << std::hex << int(code);
    return a.Data();
  }
  bool Printed(const std::string& text) const { return emu.Tape().find(text) != std::string::npos; }
  // One item paid in cash with the exact price, so there is no change. The steps run in the order
  // open, item, payment, close, and need an open shift.
  void Sale(const std::string& price) {
    Expect(0x10, {"00", "Op", "", "", "01", ""}, 0);
    Expect(0x11, {"Tea", "", price, "1.000", "", "00", ""}, 0);
    Expect(0x13, {"00", price, ""}, 0);
    Expect(0x14, {}, 0);
  }

  Emulator emu;
  FrameMaker frames;
};

// Position fields: line, column, font.
Fields Pos(const char* line, const char* col) {
  // Positions are 16-bit hex, low byte first: "1E00" is 30.
  return {line, col, "00"};
}

Fields Cat(std::initializer_list<Fields> parts) {
  Fields out;
  for (const Fields& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(EmulatorDocumentsTest, BasicSlipIsLaidOutOnTheSheet) {
  // Nine fields come ahead of the first position, so slip[9] is the line of that position. Near
  // the end, "01" announces one free field, whose position, two codes and text follow; dropping
  // the text makes the list too short.
  const Fields slip = Cat({{"00", "00", "00", "01", "01", "01", "0200", "0000", "00"},
                           Pos("0000", "0000"),
                           Pos("0000", "1E00"),
                           Pos("0100", "0000"),
                           Pos("0100", "1E00"),
                           Pos("0200", "0000"),
                           Pos("0300", "0000"),
                           {"Petrova"},
                           Pos("0300", "1E00"),
                           {"123.45"},
                           {"01"},
                           Pos("0500", "0400"),
                           {"00", "00", "Invoice 17"}});
  Expect(0x71, slip, 0);
  // Line 3: the operator at column 0 and the sum at column 30, shifted by
  // the left offset of 2.
  EXPECT_TRUE(Printed("  Petrova" + std::string(23, ' ') + "=123.45\n")) << emu.Tape();
  // Column 4 plus the left offset of 2 gives six spaces.
  EXPECT_TRUE(Printed("      Invoice 17\n")) << emu.Tape();
  EXPECT_TRUE(Printed("ВКЛАДНОЙ ЛИСТ: ПРОДАЖА")) << emu.Tape();
  EXPECT_EQ(Expect(0x34, {}, 0)[0], "123.45") << "paid in cash";

  Fields off_sheet = slip;
  off_sheet[9] = "C800";  // serial number on line 200
  // The copies differ from the accepted slip in one place, so the status shows what was refused:
  // 12 for a place off the sheet, 1 for a short list, 32 for an undefined payment.
  Expect(0x73, off_sheet, 12);
  Fields short_list = slip;
  short_list.pop_back();  // the free field announced but not all there
  Expect(0x73, short_list, 1);
  Fields undefined_payment = slip;
  undefined_payment[1] = "0C";
  Expect(0x73, undefined_payment, 32);
}

TEST_F(EmulatorDocumentsTest, ExtendedSlipTakesPaymentsAndSubDepartments) {
  Expect(0x60, {"03", "Bakery"}, 0);
  Expect(0x63, {"03", "09", "00", "Rye"}, 0);
  const Fields head = Cat({{"00", "00", "01", "01", "01", "0000", "0000", "00"},
                           Pos("0000", "0000"),
                           Pos("0000", "1400"),
                           Pos("0100", "0000"),
                           Pos("0100", "1400"),
                           Pos("0200", "0000"),
                           Pos("0200", "1400"),
                           Pos("0300", "0000"),
                           {"03"},
                           Pos("0300", "1400"),
                           {"09"},
                           Pos("0400", "0000"),
                           {"Petrova"},
                           Pos("0400", "1400"),
                           {"100.00"}});
  // Three counted lists follow the head: one sub-department with 60.00, two payments with a
  // position before each, and no free fields. The payments, 50.00 + 50.00, cover the sum of
  // 100.00.
  const Fields plus = Cat({head,
                           {"01", "01", "60.00"},
                           {"02"},
                           Pos("0500", "0000"),
                           {"00", "50.00"},
                           Pos("0600", "0000"),
                           {"01", "50.00"},
                           {"00"}});
  Expect(0x75, plus, 0);
  for (const char* text :
       {"ОТД 03", "Rye", "НАЛИЧНЫМИ =50.00", "КАРТОЙ =50.00", "ПОДОТДЕЛ 01", "=100.00"})
    EXPECT_TRUE(Printed(text)) << text << "\n" << emu.Tape();
  EXPECT_EQ(Expect(0x34, {}, 0)[0], "50.00") << "only the cash part goes to the drawer";

  // Payments that do not cover the sum, and a document with none at all,
  // which is paid in cash.
  Expect(0x74, Cat({head, {"00"}, {"01"}, Pos("0500", "0000"), {"00", "10.00"}, {"00"}}), 13);
  Expect(0x74, Cat({head, {"00"}, {"00"}, {"00"}}), 0);
  // 50.00 from before plus the whole 100.00 of the document without payments; the refused one
  // added nothing.
  EXPECT_EQ(Expect(0x34, {}, 0)[0], "150.00");
}

TEST_F(EmulatorDocumentsTest, CommissionsOnSubtotalAndLastItem) {
  Expect(0x10, {"00", "Op", "", "", "01", ""}, 0);
  Expect(0x11, {"A", "", "100.00", "1.000", "", "00", ""}, 0);
  Expect(0x11, {"B", "", "50.00", "1.000", "", "00", ""}, 0);
  // The answer gives the amount, the base it was taken on and the new total. Ten percent of the
  // last item, 50.00, is 5.00, and 150.00 falls to 145.00.
  EXPECT_EQ(Expect(0x15, {"02", "10.000", "0.00", ""}, 0), (Fields{"5.00", "50.00", "145.00"}));
  // The base is now 45.00, the last item after its discount; a fixed 2.50 on top makes the total
  // 147.50.
  EXPECT_EQ(Expect(0x15, {"03", "0", "2.50", ""}, 0), (Fields{"2.50", "45.00", "147.50"}));
  EXPECT_EQ(Expect(0x15, {"01", "0", "0.50", ""}, 0), (Fields{"0.50", "147.50", "148.00"}));
  EXPECT_EQ(Expect(0x12, {}, 0), (Fields{"148.00"}));
  Expect(0x11, {"C", "", "1.00", "1.000", "", "00", ""}, 13);
  EXPECT_EQ(Expect(0x13, {"00", "200.00", ""}, 0), (Fields{"0.00", "52.00"}));
  Expect(0x14, {}, 0);
  const Fields money = Expect(0x34, {}, 0);
  EXPECT_EQ(money[1], "148.00");  // sales
  EXPECT_EQ(money[5], "5.00");    // discounts
  EXPECT_EQ(money[6], "3.00");    // surcharges
  EXPECT_EQ(money[9], "52.00");   // change
  EXPECT_TRUE(Printed("НАДБАВКА                           +2.50"));
}

TEST_F(EmulatorDocumentsTest, SecondReceiptFamilyRunsItsOwnCourse) {
  Expect(0x20, {"00", "Op", "", "", "", "00", "00", "00", "0000", "0000", "0000", "0000", "00", ""},
         0);
  // Once 0x20 has opened a receipt, the first family's 0x11 and 0x14 are refused with 13; it takes
  // 0x21, 0x23 and 0x24 to finish it.
  Expect(0x11, {"A", "", "10.00", "1.000", "", "00", ""}, 13);
  Expect(0x21, {"A", "", "10.00", "1.000", "", "00", ""}, 0);
  Expect(0x23, {"00", "10.00", ""}, 0);
  Expect(0x14, {}, 13);
  Expect(0x24, {}, 0);
  EXPECT_TRUE(Printed("НА БЛАНКЕ"));
}

TEST_F(EmulatorDocumentsTest, SettingsReadBack) {
  // The expected fields are kept apart from the values set because an answer may carry more, as
  // 0x95 does with a leading field.
  struct RoundTrip {
    uint8_t set;
    Fields values;
    uint8_t get;
    Fields query;
    Fields expected;
  };
  const RoundTrip trips[] = {
      {0x4C, {"0100", "0200", "B004"}, 0x4D, {}, {"0100", "0200", "B004"}},
      {0x44, {"01", "02", "0300"}, 0x45, {}, {"01", "02", "0300"}},
      {0x90, {"05", "ABCD", "01", "00"}, 0x91, {"05"}, {"05", "ABCD", "01", "00"}},
      {0x94,
       {"115200", "01", "00", " ", "01", "00"},
       0x95,
       {},
       {"DRAVELT-01", "115200", "01", "00", " ", "01", "00"}},
  };
  for (const RoundTrip& t : trips) {
    Expect(t.set, t.values, 0);
    EXPECT_EQ(Expect(t.get, t.query, 0), t.expected) << std::hex << int(t.get);
  }
  Expect(0x31, {}, 0);
  Expect(0x92, {"77700012345"}, 0);
  EXPECT_EQ(Expect(0x96, {}, 0), (Fields{"77700012345"}));
  Expect(0x4E, {"Header one", "Header two", "", "", "", "Header six"}, 0);
  Expect(0x46, {"Tail one", "", "", ""}, 0);
  // Setting the clock moves the register away from the fixture's fixed time, so the later sale
  // prints 01.03.27 14:15.
  Expect(0x42, {"010327", "1415"}, 0);
  EXPECT_EQ(Expect(0x43, {}, 0), (Fields{"010327", "1415"}));
  Expect(0x02, {"010327", "1415"}, 0);
  Sale("5.00");
  for (const char* text : {"Header one", "Header six", "Tail one", "01.03.27 14:15"})
    EXPECT_TRUE(Printed(text)) << text;
  EXPECT_EQ(Expect(0x36, {"00"}, 0)[0], "5.00");
  Expect(0x36, {"10"}, 39);
}

TEST_F(EmulatorDocumentsTest, ReportsFromTheJournal) {
  Sale("10.00");
  Expect(0x31, {}, 0);
  Expect(0x02, {"221226", "1000"}, 0);
  Sale("20.00");
  Sale("30.00");
  Expect(0x31, {}, 0);

  // Shift 1 holds 10.00 and shift 2 holds 20.00 + 30.00. Printed searches the whole tape, so it is
  // cleared to keep text of the sales from matching in place of the report.
  emu.ClearTape();
  Expect(0x88, {"04", "221226", "221226", "01"}, 0);
  EXPECT_TRUE(Printed("ИТОГО ПРОДАЖИ                      60.00")) << emu.Tape();
  EXPECT_TRUE(Printed("СМЕНА 02"));
  // The dates are valid but no shift falls in them, which gives 63; day 32 in the next request
  // gives 66, and kind 09 after it gives 12.
  Expect(0x88, {"05", "231226", "311226", "01"}, 63);
  Expect(0x88, {"05", "321226", "311226", "01"}, 66);
  Expect(0x88, {"09", "221226", "221226", "01"}, 12);
  emu.ClearTape();
  Expect(0x89, {"07", "0200", "0200", "01"}, 0);
  EXPECT_TRUE(Printed("ИТОГО ПРОДАЖИ                      50.00")) << emu.Tape();
  EXPECT_FALSE(Printed("СМЕНА 02")) << "the short report lists no shifts";
  // A reversed range is refused with 12, a proper one beyond the last shift with 63.
  Expect(0x89, {"06", "0300", "0200", "01"}, 12);
  Expect(0x89, {"06", "0500", "0900", "01"}, 63);
  EXPECT_EQ(Expect(0x06, {"0", "0100", "0200"}, 0), (Fields{"60.00", "0.00"}));
  EXPECT_EQ(Expect(0x07, {"0", "221226", "221226"}, 0), (Fields{"60.00", "0.00"}));

  emu.ClearTape();
  Expect(0x8C, {"0200"}, 0);
  EXPECT_TRUE(Printed("=20.00") && Printed("=30.00") && !Printed("=10.00")) << emu.Tape();
  Expect(0x8A, {"00000002"}, 0);
  // Letters give 2, while 9999 is well formed but not on record and gives 63.
  Expect(0x8A, {"12ab"}, 2);
  Expect(0x8A, {"9999"}, 63);
  Expect(0x8E, {"0700"}, 63);
}

}  // namespace
}  // namespace dax::emu
