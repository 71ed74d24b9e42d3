// What daxcli prints: the JSON objects, the lines for a person, --list.
#include <gtest/gtest.h>

#include "daxcli/output.h"

namespace dax::cli {
namespace {

// The strings are compared whole, so key order and the lack of spaces are part of the format. A
// result left at its default type is printed from i4.
TEST(DaxcliOutput, JsonObjectsHaveTheExactShape) {
  CallResult i4;
  i4.i4 = -177;
  EXPECT_EQ(JsonResult("XReport", 0, i4), R"({"call":"XReport","hr":0,"ret":-177,"out":[]})");

  CallResult cy;
  cy.type = VarType::Currency;
  // JSON carries currency as the raw integer in ten-thousandths: 1234500 stands for 123.4500, the
  // form a person is shown.
  cy.currency = 1234500;
  EXPECT_EQ(JsonResult("GetFldFloat", 0, cy),
            R"({"call":"GetFldFloat","hr":0,"ret":1234500,"out":[]})");

  // The text is left unset, and a missing string prints as null, not as "".
  CallResult null_text;
  null_text.type = VarType::Bstr;
  EXPECT_EQ(JsonResult("GetFldStr", 0, null_text),
            R"({"call":"GetFldStr","hr":0,"ret":null,"out":[]})");

  CallResult run;
  run.i4 = 0;
  // The literal is split because a hex escape takes in every hex digit after it: "\x021" would be
  // the single character 0x21, not 0x02 followed by 1.
  run.out = {std::u16string(u"\x02"
                            u"1\x1C"
                            u"Ёж"),
             std::nullopt};
  EXPECT_EQ(
      JsonResult("GNRunCommand", 0, run),
      "{\"call\":\"GNRunCommand\",\"hr\":0,\"ret\":0,\"out\":[\"\\u00021\\u001C\xD0\x81\xD0\xB6\","
      "null]}");

  // The HRESULT is printed as a signed 32-bit number, so 0x8000FFFF becomes -2147418113. A failed
  // call has "error" in place of "ret" and "out".
  EXPECT_EQ(JsonError("XReport", static_cast<int32_t>(0x8000FFFF), u"Ошибка \"x\""),
            "{\"call\":\"XReport\",\"hr\":-2147418113,\"error\":\"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1"
            "\xD0\xBA\xD0\xB0 \\\"x\\\"\"}");
}

TEST(DaxcliOutput, JsonTextEscapes) {
  EXPECT_EQ(JsonText(std::u16string(u"a\\b\"c")), R"("a\\b\"c")");
  EXPECT_EQ(JsonText(std::u16string(u"\n\t\x7F\x9F")), R"("\u000A\u0009\u007F\u009F")");
  // The explicit length keeps the NUL; built from the pointer alone, the string would be empty.
  EXPECT_EQ(JsonText(std::u16string(u"\0", 1)), R"("\u0000")");
  EXPECT_EQ(JsonText(std::u16string(u"\U0001F600")), "\"\xF0\x9F\x98\x80\"");
  // A surrogate without its partner has no UTF-8 form, so it is written as an escape, while the
  // valid pair above becomes one four-byte character.
  EXPECT_EQ(JsonText(std::u16string(1, char16_t(0xD800))), R"("\uD800")");
  EXPECT_EQ(JsonText(std::u16string(1, char16_t(0xDC00)) + u"x"), R"("\uDC00x")");
  EXPECT_EQ(JsonText(std::nullopt), "null");
}

TEST(DaxcliOutput, Currency) {
  EXPECT_EQ(FormatCurrency(0), "0.0000");
  EXPECT_EQ(FormatCurrency(123400), "12.3400");
  EXPECT_EQ(FormatCurrency(-35000), "-3.5000");
  // In integer division -5 / 10000 is 0, which has no sign, so the minus has to come from the
  // whole value.
  EXPECT_EQ(FormatCurrency(-5), "-0.0005");
  // The lowest value cannot be negated within int64_t, so its digits need another route, such as
  // unsigned arithmetic.
  EXPECT_EQ(FormatCurrency(INT64_MIN), "-922337203685477.5808");
}

TEST(DaxcliOutput, LinesForAPerson) {
  CallResult r;
  r.i4 = 0;
  EXPECT_EQ(HumanResult("XReport", r, ResultNote{0, u"Команда выполнена."}),
            "XReport                 0  Команда выполнена.");
  // ToCash returns the cash command's code while LastError tells of the drawer.
  r.i4 = 21;
  // The returned 21 differs from the note's code 0, so the note goes in parentheses with its own
  // code. When the two are equal, as above, the message follows the number directly.
  EXPECT_EQ(HumanResult("ToCash", r, ResultNote{0, u"Команда выполнена."}),
            "ToCash                  21  (LastError 0: Команда выполнена.)");
  r.i4 = 5;
  r.out = {
      std::u16string(u"\x02"
                     u"a\"b\x1C")};
  // Without a note the line has no message. Control characters appear by name and an inner quote
  // is doubled.
  EXPECT_EQ(HumanResult("ReadComm", r, std::nullopt),
            "ReadComm                5  out: \"<STX>a\"\"b<FS>\"");

  CallResult text;
  text.type = VarType::Bstr;
  text.text = u"270502-16.00";
  EXPECT_EQ(HumanResult("GetDllVer", text, std::nullopt),
            "GetDllVer               \"270502-16.00\"");
  CallResult cy;
  cy.type = VarType::Currency;
  cy.currency = 1234500;
  EXPECT_EQ(HumanResult("GetFldFloat", cy, std::nullopt), "GetFldFloat             123.4500");

  EXPECT_EQ(HumanError("XReport", static_cast<int32_t>(0x8000FFFF), u"boom"),
            "XReport                 failed: E_UNEXPECTED (0x8000FFFF): boom");
  // An HRESULT without a known name falls back to its hex digits.
  EXPECT_EQ(HresultName(static_cast<int32_t>(0x80041234)), "0x80041234");
}

// System and socket codes have an empty message: the system's name stands
// in for it; a code with a message of its own keeps it.
TEST(DaxcliOutput, SystemNamesForCodesWithoutAMessage) {
  struct Case {
    int32_t code;
    std::u16string message;
    const char* line;
  };
  const Case cases[] = {
      {10061, u"", "OpenTCPDLL              10061  connection refused"},
      {11001, u"", "OpenTCPDLL              11001  host not found"},
      {10060, u"", "OpenTCPDLL              10060  connection timed out"},
      {0xF461, u"", "OpenTCPDLL              62561  time-out"},
      {0xFC5D, u"", "OpenTCPDLL              64605  I/O device error"},
      {0xF057, u"Неверные параметры", "OpenTCPDLL              61527  Неверные параметры"},
      {12345, u"", "OpenTCPDLL              12345"},
      {0xF7FF, u"", "OpenTCPDLL              63487"},
  };
  for (const Case& c : cases) {
    CallResult r;
    r.i4 = c.code;
    // The return value and the note carry the same code, so the form without parentheses is
    // expected. With neither a message nor a known name, as for 12345, the line ends right after
    // the number.
    EXPECT_EQ(HumanResult("OpenTCPDLL", r, ResultNote{c.code, c.message}), c.line);
  }
  CallResult r;
  r.i4 = 0;
  EXPECT_EQ(HumanResult("InitDisplay", r, ResultNote{10054, u""}),
            "InitDisplay             0  (LastError 10054: connection reset)");
}

TEST(DaxcliOutput, Signatures) {
  const MethodInfo open{1,
                        "OpenDLL",
                        {{"OpName", VarType::Bstr},
                         {"Psw", VarType::Bstr},
                         {"DevName", VarType::Bstr},
                         {"FlagOem", VarType::I4}},
                        VarType::I4};
  EXPECT_EQ(FormatSignature(open),
            "1 OpenDLL(OpName: BSTR, Psw: BSTR, DevName: BSTR, FlagOem: I4) -> I4");
  EXPECT_EQ(FormatSignature({3, "CloseDLL", {}, VarType::I4}), "3 CloseDLL() -> I4");
  EXPECT_EQ(FormatSignature({47, "GetFldFloat", {{"Num", VarType::I4}}, VarType::Currency}),
            "47 GetFldFloat(Num: I4) -> CURRENCY");
  // The third member of a parameter, true here, is what prints as [in,out].
  EXPECT_EQ(FormatSignature({93,
                             "GNRunCommand",
                             {{"CommandN", VarType::I4},
                              {"CommandI", VarType::Bstr},
                              {"CommandO", VarType::Bstr, true}},
                             VarType::I4}),
            "93 GNRunCommand(CommandN: I4, CommandI: BSTR, CommandO: BSTR [in,out]) -> I4");
}

}  // namespace
}  // namespace dax::cli
