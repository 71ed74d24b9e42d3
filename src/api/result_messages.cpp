/*
 * Finds the text for a result code, first in the table built from DAX_RESULT_CODES and then, for
 * serial failures, by the system error held in the code's bits.
 */
#include "api/result_messages.h"

#include "core/result_codes.h"
#include "platform/system_error_codes.h"

namespace dax {
namespace {

struct Message {
  int32_t code;
  std::u16string_view text;
};

// One table row per listed code; the name is dropped.
#define DAX_RESULT_MESSAGE(code, name, text) Message{code, text},
constexpr Message kMessages[] = {DAX_RESULT_CODES(DAX_RESULT_MESSAGE)};
#undef DAX_RESULT_MESSAGE

}  // namespace

std::u16string_view ResultMessage(int32_t code) {
  // A row with an empty text does not count as a match, so its code goes on to the checks below.
  for (const Message& m : kMessages)
    if (m.code == code && !m.text.empty()) return m.text;
  const uint32_t bits = static_cast<uint32_t>(code);
  if ((bits & platform::kSerialFailure) == 0) return u"Недокументированная ошибка";
  switch (bits & platform::kSerialErrorBits) {
    case platform::kErrorFileNotFound:
      return u"Устройство не обнаружено.";
    case platform::kErrorAccessDenied:
      return u"Доступ к устройству заблокирован.";
    case platform::kErrorInvalidParameter:
      return u"Неверные параметры";
    case platform::kErrorCounterTimeout:
      return u"Таймаут операции ввода/вывода.";
    // A serial failure with another system error gets an empty text, not the message for
    // undocumented codes.
    default:
      return u"";
  }
}

}  // namespace dax
