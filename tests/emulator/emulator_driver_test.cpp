// The driver, through its own methods, runs whole days against the emulator
// over TCP and over a pseudo-terminal; the tape shows what was printed.
#include <gtest/gtest.h>

#include <string>

#include "api/func.h"
#include "core/driver_state.h"
#include "emulator/emulator.h"
#include "emulator/text.h"
#include "platform/code_pages.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax::test {
namespace {

using emu::Emulator;

// Oem is the default, yet two tests pass Auto. That suits a till that gets texts in both code
// pages, since such a register tells them apart by the bytes.
emu::Options Register(emu::Charset charset = emu::Charset::Oem) {
  emu::Options o;
  o.charset = charset;
  return o;
}

class EmulatorDriverTest : public DriverTest {
 protected:
  // Answer field n of the last answer, as UTF-8.
  std::string Fld(LONG n) {
    // b starts null, so a call that fails without setting it gives an empty text. The characters
    // are copied into text before SysFreeString, because the pointer is dead after that.
    BSTR b = nullptr;
    EXPECT_EQ(f.GetFldStr(n, &b), S_OK);
    const std::u16string text(b, SysStringLen(b));
    SysFreeString(b);
    return emu::AnsiToUtf8(codepage::WideToAnsi(text));
  }
  // The same for a text the register sent in its OEM code page, which the
  // field methods hand over unconverted.
  std::string FldOem(LONG n) {
    BSTR b = nullptr;
    EXPECT_EQ(f.GetFldStr(n, &b), S_OK);
    const std::u16string text(b, SysStringLen(b));
    SysFreeString(b);
    // Two conversions are needed. WideToAnsi turns the characters back into the bytes the register
    // sent, which are still OEM; ToAnsi then makes them ANSI, the form AnsiToUtf8 expects.
    return emu::AnsiToUtf8(emu::ToAnsi(codepage::WideToAnsi(text), emu::Charset::Oem));
  }
  // StartTcp must come first because it yields the port the driver connects to. The ASSERT leaves
  // only this helper, so after a failed opening the calling test still runs on and reports further
  // failures.
  void OpenTcp(Emulator& e, LONG flag_oem = 0) {
    const uint16_t port = e.StartTcp();
    ASSERT_EQ(DAX(OpenTCPDLL, Bstr(u"Иванова"), Bstr(u""), Bstr(u"127.0.0.1"), port, flag_oem), 0);
  }
  // The device path is widened character by character, which is right only while it is plain
  // ASCII. The flag defaults to 1 here but to 0 in OpenTcp.
  void OpenPty(Emulator& e, LONG flag_oem = 1) {
    const std::string path = e.StartPty();
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(DAX(OpenDLL, Bstr(u"Иванова"), Bstr(u""), Bstr(wide), flag_oem), 0);
  }

  // A day at the till: settings, shift, cash, a paid receipt with change, a
  // cancelled one, cash out, reports.
  void SalesDay(Emulator& e) {
    // Each step builds on the state left by the one before, so the amounts below hold only in this
    // order and on a fresh emulator. EXPECT lets the day go on after a mismatch, which can make
    // later sums fail too.
    EXPECT_EQ(DAX(StartSeans), 0);
    EXPECT_EQ(DAX(SetHeaderNew, Bstr(u"ООО \"Ромашка\""), Bstr(u"г. Тверь, ул. Ленина, 1"),
                  Bstr(u""), Bstr(u""), Bstr(u""), Bstr(u"")),
              0);
    EXPECT_EQ(DAX(SetTail, Bstr(u"Приходите ещё!"), Bstr(u""), Bstr(u""), Bstr(u"")), 0);
    EXPECT_EQ(DAX(ShiftOpen, Bstr(u"")), 0);
    // A shift that is already open is refused with 41 and stays open: the cash-in that follows
    // still succeeds.
    EXPECT_EQ(DAX(ShiftOpen, Bstr(u"")), 41);
    EXPECT_EQ(DAX(ToCash, 100000), 0);
    EXPECT_EQ(DAX(StartReceipt, 0, 1, Bstr(u"5"), Bstr(u""), Bstr(u"")), 0);
    // Prices are in hundredths and quantities in thousandths: 5550 and 2000 mean 55.50 x 2.000 =
    // 111.00, the item's amount in field 5. Field 6 runs on as the subtotal, 111.00 + 30.00 =
    // 141.00 after the second item.
    EXPECT_EQ(DAX(ItemReceipt, Bstr(u"Молоко 3,2%"), Bstr(u"4600001"), Bstr(u"шт"), Bstr(u""), 5550,
                  2000, 0),
              0);
    EXPECT_EQ(Fld(5), "111.00");
    EXPECT_EQ(DAX(ItemReceipt, Bstr(u"Хлеб"), Bstr(u""), Bstr(u""), Bstr(u""), 3000, 1000, 0), 0);
    EXPECT_EQ(Fld(6), "141.00");
    // The rate is in thousandths of a per cent, so 10000 is 10.000%. Field 5 gives the discount,
    // 14.10, and field 7 what is left: 141.00 - 14.10 = 126.90.
    EXPECT_EQ(DAX(ComissionReceipt, 0, 10000, 0), 0);  // 10 per cent off the subtotal
    EXPECT_EQ(Fld(5), "14.10");
    EXPECT_EQ(Fld(7), "126.90");
    EXPECT_EQ(DAX(SubTotalReceipt), 0);
    EXPECT_EQ(Fld(5), "126.90");
    // Paying in two parts: 50.00 by card leaves 126.90 - 50.00 = 76.90 due, and the close is
    // refused with 13. Then 100.00 in cash covers the rest, and field 6 shows the change, 100.00 -
    // 76.90 = 23.10.
    EXPECT_EQ(DAX(TenderReceipt, 1, 5000, Bstr(u"VISA")), 0);
    EXPECT_EQ(Fld(5), "76.90");
    EXPECT_EQ(DAX(CloseReceipt), 13) << "not paid yet";
    EXPECT_EQ(DAX(TenderReceipt, 0, 10000, Bstr(u"")), 0);
    EXPECT_EQ(Fld(6), "23.10");
    EXPECT_EQ(DAX(CloseReceipt), 0);

    EXPECT_EQ(DAX(StartReceipt, 0, 1, Bstr(u""), Bstr(u""), Bstr(u"")), 0);
    // 600.00 x 0.350 = 210.00. The receipt is cancelled afterwards, so this sum must appear
    // neither in the drawer nor in the sales total read below.
    EXPECT_EQ(DAX(ItemReceipt, Bstr(u"Сыр"), Bstr(u""), Bstr(u"кг"), Bstr(u""), 60000, 350, 0), 0);
    EXPECT_EQ(Fld(5), "210.00");
    EXPECT_EQ(DAX(CancelReceipt), 0);

    EXPECT_EQ(DAX(FromCash, 20000), 0);
    EXPECT_EQ(DAX(XReport), 0);
    EXPECT_EQ(DAX(GetMony), 0);
    EXPECT_EQ(Fld(5), "876.90");  // 1000 in, 126.90 sold less 50 by card, 200 out
    // The sales total counts the whole receipt, card part included, while the drawer figure above
    // leaves the 50.00 out.
    EXPECT_EQ(Fld(6), "126.90");
    EXPECT_EQ(DAX(GetNumbers), 0);
    // Numbers travel as four hex digits with the low byte first, so 1 reads "0100" and not "0001".
    EXPECT_EQ(Fld(5), "0100");  // shift 1
    EXPECT_EQ(DAX(ShiftClose), 0);
    EXPECT_EQ(DAX(ShiftClose), 37);
    EXPECT_EQ(DAX(GetDate), 0);
    EXPECT_EQ(Fld(5).size(), 6u);
    EXPECT_EQ(DAX(CloseDLL), 0);

    // The padding inside the expected lines is part of the match, so a change in column width or
    // alignment fails here even when the amounts are right.
    const std::string tape = e.Tape();
    for (const char* text :
         {"ООО \"Ромашка\"", "Молоко 3,2%", "  2.000 шт x 55.50               =111.00",
          "СКИДКА 10.000%                    -14.10", "КАРТОЙ                            =50.00",
          "СДАЧА                             =23.10", "Приходите ещё!", "ЧЕК АННУЛИРОВАН",
          "ВЫПЛАТА", "ОТЧЕТ БЕЗ ГАШЕНИЯ", "ОТЧЕТ С ГАШЕНИЕМ"})
      EXPECT_NE(tape.find(text), std::string::npos) << text << "\n" << tape;
    EXPECT_EQ(e.DrawerOpenings(), 2) << "one pulse after each cash operation";
    EXPECT_FALSE(e.State().shift_open);
  }

  TFunc f;
};

TEST_F(EmulatorDriverTest, SalesDayOverTcp) {
  Emulator e(Register());
  OpenTcp(e);
  SalesDay(e);
}

// The same day with the other settings: flag 1 and a register that detects the code page, against
// flag 0 and Oem over TCP. SalesDay expects identical answers and tape, so neither the link nor
// the code page may show in them.
TEST_F(EmulatorDriverTest, SalesDayOverPty) {
  Emulator e(Register(emu::Charset::Auto));
  OpenPty(e);
  SalesDay(e);
}

TEST_F(EmulatorDriverTest, SerialPeripheralsAndStatus) {
  Emulator e(Register());
  OpenPty(e, 0);
  EXPECT_EQ(DAX(GetStatus), 0);
  // Masking with 0x12 and comparing with 0x12 requires both bits to be set and leaves the others
  // free.
  EXPECT_EQ(DAX(GetStatusNum, 1) & 0x12, 0x12);
  // Bytes without an answer are looked at once an exchange behind them is
  // answered: the emulator reads the line in order.
  EXPECT_EQ(DAX(ShowDisplay, Bstr(u"Итого 126.90"), 14), 0);
  EXPECT_EQ(DAX(XReport), 7) << "no session yet";
  EXPECT_EQ(e.DisplayText(), "Итого 126.90");
  // Clearing the display and opening the drawer give no answer either, so one refused XReport
  // after them serves as the sync point for both checks.
  EXPECT_EQ(DAX(InitDisplay), 0);
  EXPECT_EQ(DAX(CashDriverOpen), 0);
  EXPECT_EQ(DAX(XReport), 7);
  EXPECT_EQ(e.DisplayText(), "");
  EXPECT_EQ(e.DrawerOpenings(), 1);
  EXPECT_EQ(DAX(StartSeans), 0);
  EXPECT_EQ(DAX(GetStatus), 0);
  EXPECT_EQ(DAX(GetStatusNum, 6) & 0x01, 0x01);
}

TEST_F(EmulatorDriverTest, DocumentsCatalogueAndSettingsOverTcp) {
  // Free text comes in both code pages (PrintFDoc sends ANSI, PrintOEMDoc
  // OEM): this register tells them apart by the bytes.
  Emulator e(Register(emu::Charset::Auto));
  OpenTcp(e);
  EXPECT_EQ(DAX(StartSeans), 0);

  EXPECT_EQ(DAX(SetPayment, 4, Bstr(u"Бонусы"), 0, 0, 0, 1, Bstr(u"1.00")), 0);
  EXPECT_EQ(DAX(GetPayment, 4), 0);
  EXPECT_EQ(FldOem(6), "Бонусы");
  EXPECT_EQ(Fld(10), "01");
  EXPECT_EQ(DAX(GetPayment, 16), 39);
  EXPECT_EQ(DAX(SetParamDoc, 1, 2, 70000), 0);
  EXPECT_EQ(DAX(GetParamDoc), 0);
  // 70000 does not fit in a 16-bit word: 70000 - 65536 = 4464 is what comes back.
  EXPECT_EQ(DAX(GetFldWord, 7), 4464);

  EXPECT_EQ(DAX(AddDept, 1, Bstr(u"Молочный")), 0);
  EXPECT_EQ(DAX(AddDept, 2, Bstr(u"Хлеб")), 0);
  // AddDept reports success by itself; the register's verdict on the list comes with SetDept.
  // Articles work the same way, with AddArt first and then SetArt for a department, where 9 was
  // never added and gives 47.
  EXPECT_EQ(DAX(SetDept), 0);
  EXPECT_EQ(DAX(AddArt, 7, 1, Bstr(u"Кефир")), 0);
  EXPECT_EQ(DAX(SetArt, 1), 0);
  EXPECT_EQ(DAX(AddArt, 1, 0, Bstr(u"Батон")), 0);
  EXPECT_EQ(DAX(SetArt, 9), 47);
  EXPECT_EQ(DAX(CloseArt), 0);
  EXPECT_EQ(DAX(GetDept), 0);
  EXPECT_EQ(DAX(GetFldsCount), 9);
  EXPECT_EQ(DAX(GetFldByte, 7), 2);
  EXPECT_EQ(DAX(GetArt, 1), 0);
  EXPECT_EQ(DAX(GetFldByte, 5), 7);
  EXPECT_EQ(DAX(GetFldByte, 6), 1);
  // This new list names department 2 alone. Sending it would drop department 1, which still holds
  // article 7, hence the refusal.
  EXPECT_EQ(DAX(AddDept, 2, Bstr(u"Хлеб")), 0);
  EXPECT_EQ(DAX(SetDept), 46) << "department 1 has an article";
  EXPECT_EQ(DAX(CloseDept), 0);

  EXPECT_EQ(DAX(ShiftOpen, Bstr(u"")), 0);
  EXPECT_EQ(DAX(StartReceipt, 0, 1, Bstr(u""), Bstr(u""), Bstr(u"")), 0);
  // No name is passed, yet the tape must show the article's, so it comes from the catalogue.
  // Article 8 is refused and adds nothing: 45.00 pays the receipt in full, and the close would
  // otherwise fail.
  EXPECT_EQ(DAX(ItemDepReceipt, 1, 7, 4500, 1000, Bstr(u"шт"), Bstr(u"")), 0);
  EXPECT_EQ(DAX(ItemDepReceipt, 1, 8, 4500, 1000, Bstr(u"шт"), Bstr(u"")), 47);
  EXPECT_EQ(DAX(TenderReceipt, 0, 4500, Bstr(u"")), 0);
  EXPECT_EQ(DAX(CloseReceipt), 0);

  // Free text in one call and in chunks, each chunk on a connection of its own.
  EXPECT_EQ(DAX(FreeDoc, Bstr(u"Объявление\r\n\x1B\x1B"), 14), 0);
  EXPECT_EQ(DAX(OpenFDoc), 0);
  // The length counts characters: 13 in the line plus CR and LF make 15. The next call passes 13,
  // as its text carries no line end. Free-text mode lasts across these calls until CloseFDoc.
  EXPECT_EQ(DAX(PrintFDoc, Bstr(u"Первая строка\r\n"), 15), 0);
  EXPECT_EQ(DAX(PrintOEMCRLFDoc, Bstr(u"Вторая строка"), 13), 0);
  EXPECT_TRUE(e.State().free_text);
  EXPECT_EQ(DAX(CloseFDoc), 0);
  EXPECT_FALSE(e.State().free_text);

  // A slip document printed on the receipt tape.
  EXPECT_EQ(DAX(OpenFiscalDoc, 0, 0, 0, 1, 1, 1, 2, 0, 0, 12345), 0);
  EXPECT_EQ(DAX(AddPosField, 1, 0, 0, 1, 20, 0, 2, 0, 0, 2, 20, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0), 0);
  EXPECT_EQ(DAX(AddFreeField, 6, 0, 0, 0, 0, Bstr(u"Оплата по счёту 17")), 0);
  EXPECT_EQ(DAX(PrintFiscalReceipt), 0);

  EXPECT_EQ(DAX(PrintEjournal), 0);
  EXPECT_EQ(DAX(ShiftClose), 0);
  EXPECT_EQ(DAX(EKLEJournalReport, 1), 0);
  // Only shift 1 has been closed on this register, so a report on shift 9 has nothing to show and
  // returns 63.
  EXPECT_EQ(DAX(EKLEJournalReport, 9), 63);
  EXPECT_EQ(DAX(EKLEJournalTotal, 1), 0);
  EXPECT_EQ(DAX(EKLShiftsNumReport, 1, 1, 1), 0);
  EXPECT_EQ(DAX(EKLKPKReport, Bstr(u"2")), 0);
  EXPECT_EQ(DAX(EKLActivizationReport), 0);
  EXPECT_EQ(DAX(GetSerialNum), 0);
  EXPECT_EQ(Fld(5), "00000012345");
  EXPECT_EQ(DAX(GetFiscalNums), 0);
  EXPECT_EQ(DAX(GetFldsCount), 10);
  EXPECT_EQ(DAX(GetResource), 0);

  EXPECT_EQ(DAX(SetPassWord, Bstr(u"ключ")), 0);
  EXPECT_EQ(e.State().password, "ключ");
  // The command after the password change must succeed, which shows that the driver now sends the
  // new password itself. A last-answer value of 1 means the latest command was carried out.
  EXPECT_EQ(DAX(GetDate), 0);
  EXPECT_EQ(DAX(GetLastAnswer), 1);

  const std::string tape = e.Tape();
  for (const char* text :
       {"Кефир", "Объявление", "Первая строка", "Вторая строка", "Оплата по счёту 17", "=123.45",
        "ЭЛЕКТРОННЫЙ ЖУРНАЛ", "КОНТРОЛЬНАЯ ЛЕНТА ЭКЛЗ", "ДОКУМЕНТ ПО НОМЕРУ КПК",
        "ОТЧЕТ АКТИВИЗАЦИИ ЭКЛЗ", "ПОЛНЫЙ ОТЧЕТ ЭКЛЗ", "ИТОГИ СМЕНЫ ЭКЛЗ"})
    EXPECT_NE(tape.find(text), std::string::npos) << text << "\n" << tape;
}

}  // namespace
}  // namespace dax::test
