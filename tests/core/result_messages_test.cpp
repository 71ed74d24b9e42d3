// Result codes and their messages, through the interface methods too.
#include "api/result_messages.h"

#include <gtest/gtest.h>

#include "api/func.h"
#include "core/driver_state.h"
#include "core/result_codes.h"

namespace dax {
namespace {

TEST(ResultMessageTest, TableGenericAndSystemTexts) {
  // The cases fall into groups: codes with a row, numbers such as 70 and 166 that read as
  // undocumented, and system codes. Of the last, two numbers 0x800 apart can share a text, as
  // 0xF002 and 0xF802 do. What has no text at all, such as 10061 or -1, gives an empty string.
  const std::pair<int32_t, std::u16string_view> cases[] = {
      {0, u"Команда выполнена."},
      {7, u"Необходима команда \"Начало сеанса\"."},
      {37, u"Требуется команда \"Открытие смены\"."},
      {69, u"Число активизаций исчерпано."},
      {165, u"Таймаут приема."},
      {179, u"Фискальый документ не открыт"},
      {187, u"Структура не создавалась"},
      {188, u"Запрос слишком длинный для кадра."},
      {70, u"Недокументированная ошибка"},
      {166, u"Недокументированная ошибка"},
      {192, u"Недокументированная ошибка"},
      {200, u"Недокументированная ошибка"},
      {0xF002, u"Устройство не обнаружено."},
      {0xF802, u"Устройство не обнаружено."},
      {0xF005, u"Доступ к устройству заблокирован."},
      {0xF057, u"Неверные параметры"},
      {0xF461, u"Таймаут операции ввода/вывода."},
      {0xFC61, u"Таймаут операции ввода/вывода."},
      {0xF006, u""},
      {10061, u""},
      {-1, u""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ResultMessage(code), text) << code;
}

// Each named code reads as its row of the table; a row without a text reads
// as an undocumented code.
TEST(ResultMessageTest, NamedCodesCarryTheirRowsText) {
  struct Row {
    int32_t constant;
    std::u16string_view text;
    const char* name;
  };
// Each row is built from the constant k##name, not from the code column, so a row without its
// constant does not compile.
#define DAX_RESULT_ROW(code, name, text) Row{result::k##name, text, #name},
  const Row rows[] = {DAX_RESULT_CODES(DAX_RESULT_ROW)};
#undef DAX_RESULT_ROW
  for (const Row& row : rows) {
    EXPECT_EQ(ResultMessage(row.constant),
              row.text.empty() ? u"Недокументированная ошибка" : row.text)
        << row.name;
  }
}

TEST(ResultMessageTest, MethodsReportWithoutClearing) {
  TFunc f;
  // The code is set straight in the shared driver state, which both methods read. The second round
  // finds 192 again only if neither method resets it.
  Driver().LastError = 192;
  for (int round = 0; round < 2; ++round) {
    LONG code = 0;
    BSTR text = nullptr;
    EXPECT_EQ(f.GetLastDllError(&code), S_OK);
    EXPECT_EQ(f.GetErrorMessage(&text), S_OK);
    EXPECT_EQ(code, 192);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)),
              u"Недокументированная ошибка");
    // The caller owns the returned BSTR, so each round frees its own.
    SysFreeString(text);
  }
}

}  // namespace
}  // namespace dax
