// Slip documents composed field by field and printed on the emulated
// register: the sheet on its tape, and the drawer opening after the print.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/text.h"
#include "support/slip_fixture.h"

namespace dax::test {
namespace {

// Prints composed slip documents on an emulated register and compares the sheet on its tape row by
// row. One fixed time feeds both the driver and the emulator, so printed dates do not depend on
// the machine's clock. A test connects, opens a session and, where the print should succeed, a
// shift, then fills a document and prints it. Settle must run before the drawer count is read.
const platform::LocalTime kNow{2027, 2, 3, 9, 5, 0};

// A sheet row as the tape shows it: each text at its column.
std::string Row(const std::vector<std::pair<size_t, std::string>>& placed) {
  // Columns are counted in the single-byte encoding, because a Cyrillic letter takes two bytes in
  // UTF-8 and would shift everything after it. The row is converted back only at the end.
  std::string ansi;
  for (const auto& [column, utf8] : placed) {
    const std::string text = emu::Utf8ToAnsi(utf8);
    // Pads with spaces up to the column: a text placed at 32 after one ending at 13 gets 19 spaces
    // before it.
    if (ansi.size() < column) ansi.resize(column, ' ');
    ansi.replace(column, text.size(), text);
  }
  return emu::AnsiToUtf8(ansi);
}

// The rows of the last sheet on the tape, between its two rules.
std::vector<std::string> SheetRows(const std::string& tape) {
  const std::string rule(60, '=');
  // Searches from the end, so earlier sheets on the tape are ignored. The last rule closes the
  // sheet and the one before it opens it.
  const size_t last = tape.rfind(rule + "\n");
  const size_t first = last == std::string::npos ? last : tape.rfind(rule + "\n", last - 1);
  std::vector<std::string> rows;
  // With fewer than two rules there is no sheet, and the empty result makes the caller's
  // comparison fail with the tape shown.
  if (first == std::string::npos) return rows;
  size_t at = first + rule.size() + 1;
  while (at < last) {
    const size_t end = tape.find('\n', at);
    rows.push_back(tape.substr(at, end - at));
    at = end + 1;
  }
  return rows;
}

class SlipEmulatorTest : public SlipFixture {
 protected:
  // MakeOptions is static because it runs in the initializer list, before the emulator exists.
  SlipEmulatorTest() : emulator(MakeOptions()) {
    Driver().Clock = [] { return kNow; };
  }

  static emu::Options MakeOptions() {
    emu::Options options;
    options.clock = [] {
      return emu::LocalTime{kNow.year, kNow.month, kNow.day, kNow.hour, kNow.minute, kNow.second};
    };
    return options;
  }

  // A session and an open shift; the tape starts empty after them.
  void StartShift() {
    // The session comes first, then the shift, which a print needs.
    ASSERT_EQ(SLIP_CALL(StartSeans), 0);
    Bstr none(u"");
    ASSERT_EQ(SLIP_CALL(ShiftOpen, none), 0);
    emulator.ClearTape();
  }

  // Any answered request proves the register has taken what came before it.
  void Settle() { ASSERT_EQ(SLIP_CALL(GetNumbers), 0); }

  emu::Emulator emulator;
};

TEST_F(SlipEmulatorTest, BasicDocumentPrintsItsFieldsOnTheSheet) {
  ASSERT_EQ(OpenTcp(emulator.StartTcp(), u"Петрова", 0), 0);
  StartShift();
  // The 2 is the left offset and 12345 the sum in hundredths.
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 1, 1, 1, 2, 0, 0, 12345), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField1, 1, 0, 0, 1, 30, 0, 2, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField2, 2, 12, 0, 3, 0, 0, 4, 0, 0, 6, 20, 1), 0);
  Bstr service(u"Оплата услуг связи"), thanks(u"Спасибо!");
  ASSERT_EQ(SLIP_CALL(AddFreeField, 5, 0, 0, 0, 0, service), 0);
  ASSERT_EQ(SLIP_CALL(AddFreeField, 7, 4, 1, 0, 0, thanks), 0);
  ASSERT_EQ(SLIP_CALL(PrintFiscalSlip), 0);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::N);
  // The drawer byte gets no reply, so a successful print alone does not prove that the register
  // has handled it yet.
  Settle();

  // The left offset of 2 moves every field.
  const std::vector<std::string> expected = {
      "",
      Row({{2, "00000012345"}, {32, "№0002"}}),
      Row({{2, "03.02.27"}, {14, "09:05"}}),
      Row({{2, "ИНН 007700000000"}}),
      Row({{2, "Петрова"}}),
      Row({{2, "Оплата услуг связи"}}),
      Row({{22, "=123.45"}}),
      Row({{6, "Спасибо!"}}),
  };
  const std::string tape = emulator.Tape();
  EXPECT_EQ(SheetRows(tape), expected) << tape;
  EXPECT_EQ(emulator.DrawerOpenings(), 1);
  EXPECT_EQ(paused_ms, 100);
}

TEST_F(SlipEmulatorTest, ExtendedDocumentOverTheSerialLine) {
  ASSERT_EQ(OpenSerial(emulator.StartPty(), 0), 0);
  StartShift();
  // The article's name comes from the catalogue loaded before.
  Bstr dept(u"Бакалея"), art(u"Крупа"), shop(u"Магазин");
  // Department 3 and article 9 must match the numbers given when the document is opened, or the
  // sheet could not show this article's name.
  ASSERT_EQ(SLIP_CALL(AddDept, 3, dept), 0);
  ASSERT_EQ(SLIP_CALL(SetDept), 0);
  ASSERT_EQ(SLIP_CALL(AddArt, 9, 0, art), 0);
  ASSERT_EQ(SLIP_CALL(SetArt, 3), 0);
  emulator.ClearTape();

  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 1, 1, 1, 0, 0, 0, 3, 9, 5000), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 0, 0, 0, 0, 20, 0, 1, 0, 0, 2, 0, 0, 2, 12, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 3, 0, 0, 4, 0, 0, 5, 0, 0, 5, 10, 0, 8, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, 7, 0, 0, 0, 5000), 0);
  ASSERT_EQ(SLIP_CALL(AddSubDepFieldPlus, 1, 5000), 0);
  ASSERT_EQ(SLIP_CALL(AddFreeFieldPlus, 6, 3, 0, 0, 0, shop), 0);
  ASSERT_EQ(SLIP_CALL(PrintFiscalSlipPlus), 0);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::N);
  Settle();

  const std::vector<std::string> expected = {
      Row({{0, "00000012345"}, {20, "№0002"}}),
      Row({{0, "КАССИР 00"}}),
      Row({{0, "03.02.27"}, {12, "09:05"}}),
      Row({{0, "ИНН 007700000000"}}),
      Row({{0, "Operator"}}),
      Row({{0, "ОТД 03"}, {10, "Крупа"}}),
      Row({{3, "Магазин"}}),
      Row({{0, "НАЛИЧНЫМИ =50.00"}}),
      Row({{0, "=50.00"}}),
  };
  const std::string tape = emulator.Tape();
  EXPECT_EQ(SheetRows(tape), expected) << tape;
  // A sub-department is added without a position, so it is looked for on the whole tape and not
  // among the sheet rows.
  EXPECT_NE(tape.find("ПОДОТДЕЛ 01"), std::string::npos) << tape;
  EXPECT_EQ(emulator.DrawerOpenings(), 1);
}

TEST_F(SlipEmulatorTest, ARefusedPrintKeepsTheDocumentUntilItCanPrint) {
  ASSERT_EQ(OpenTcp(emulator.StartTcp(), u"Operator", 0), 0);
  // Only the session is started; the missing shift is what makes the register refuse the first
  // print.
  ASSERT_EQ(SLIP_CALL(StartSeans), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 1, 1, 1, 0, 0, 0, 100), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField, 1, 0, 0, 1, 20, 0, 2, 0, 0, 2, 12, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0),
            0);
  const FiscalDoc held = *Driver().Slips.CurrentDoc;
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceipt), 37);  // no shift open yet
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(*Driver().Slips.CurrentDoc, held);
  // No pause means that the drawer step was skipped after the refusal.
  EXPECT_EQ(paused_ms, 0);
  Settle();
  EXPECT_EQ(emulator.DrawerOpenings(), 0);

  Bstr none(u"");
  ASSERT_EQ(SLIP_CALL(ShiftOpen, none), 0);
  // The same document prints without being filled again, and only now does the form become empty.
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceipt), 0);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::N);
  Settle();
  EXPECT_EQ(emulator.DrawerOpenings(), 1);
}

}  // namespace
}  // namespace dax::test
