// Every result code the driver knows by number, with its name and its
// Russian message, written once. The register's own status codes are 0 to
// 69; the driver's are 160 and up. The 0xF000 | system error codes of the
// serial link and the socket numbers of the TCP link are the system's, not
// ours: see platform/system_error_codes.h.
#pragma once

#include <cstdint>

// X(code, Name, message). A code with an empty message has no text of its
// own and reads as any undocumented code.
#define DAX_RESULT_CODES(X)                                                      \
  X(0, Ok, u"Команда выполнена.")                                                \
  X(1, BadCommandFormat, u"Ошибка формата команды.")                             \
  X(2, BadFieldFormat, u"Ошибка формата поля.")                                  \
  X(3, BadTime, u"Ошибочное время.")                                             \
  X(4, ChecksumError, u"Ошибка контрольной суммы.")                              \
  X(5, BadLinkPassword, u"Ошибка пароля передачи данных.")                       \
  X(6, BadCommandCode, u"Ошибка кода команды.")                                  \
  X(7, NeedsSessionStart, u"Необходима команда \"Начало сеанса\".")              \
  X(8, ClockJumped, u"Время изменилось более чем на 24 часа.")                   \
  X(9, BadFieldSize, u"Ошибка размера поля.")                                    \
  X(10, BadCommandSize, u"Ошибка размера команды.")                              \
  X(11, BadOperation, u"Неверная операция.")                                     \
  X(12, FieldOutOfRange, u"Ошибка диапазона поля.")                              \
  X(13, BadDocumentState, u"Ошибочное состояние документа.")                     \
  X(14, BadTextFieldLength, u"Ошибочная длина строкового поля.")                 \
  X(15, NegativeCounter, u"Отрицательное состояние счетчика.")                   \
  X(16, CounterOverflow, u"Переполнение счетчика.")                              \
  X(17, NegativeOperationSum, u"Отрицательный сумма операции.")                  \
  X(18, NegativeCashSum, u"Отрицательная сумма в кассе.")                        \
  X(19, NegativeDayTotal, u"Отрицательный итог дня.")                            \
  X(20, NeedsCertification, u"Необходима сертификация.")                         \
  X(21, NeedsShiftClose, u"Необходимо закрыть смену.")                           \
  X(22, PrinterNotReady, u"Печатающее устройство не готово.")                    \
  X(23, PrinterFailed, u"Печатающее устройство не работает.")                    \
  X(24, PrinterNotReadyToPrint, u"Принтер не готов к печати.")                   \
  X(25, NoPaper, u"Нет бумаги.")                                                 \
  X(26, NeedsFiscalization, u"Необходима фискализация.")                         \
  X(27, BadInspectorPassword, u"Неверный пароль налогового инспектора.")         \
  X(28, AlreadyCertified, u"Аппарат уже сертифицирован.")                        \
  X(29, NoFiscalizationsLeft, u"Число фискализаций исчерпано.")                  \
  X(30, BadPrinterCommand, u"Буфер содержит недопустимую команду принтера.")     \
  X(31, BadGField, u"Неверное G-поле.")                                          \
  X(32, BadPaymentKind, u"Неверный вид платежа.")                                \
  X(33, RegisterReceiveTimeout, u"Таймаут приема в регистраторе.")               \
  X(34, RegisterReceiveError, u"Ошибка приема в регистраторе.")                  \
  X(35, BadRegisterState, u"Неверное состояние регистратора.")                   \
  X(36, TooManyDocumentEntries, u"Слишком много записей на документе.")          \
  X(37, NeedsShiftOpen, u"Требуется команда \"Открытие смены\".")                \
  X(38, NeedsBufferReset, u"Требуется команда \"Сбросить буфер\".")              \
  X(39, BadPaymentIndex, u"Неверный индекс платежа.")                            \
  X(40, BadPrinterState, u"Неверное состояние принтера.")                        \
  X(41, ShiftAlreadyOpen, u"Смена уже открыта.")                                 \
  X(42, SlipTimeout, u"Таймаут вкладного листа.")                                \
  X(43, StoredDateAfterCommandDate, u"Дата в накопителе больше даты в команде.") \
  X(44, NoMemoryForArticle, u"Нет памяти для размещения товара.")                \
  X(45, DepartmentExists, u"Такой отдел(товар) уже существует.")                 \
  X(46, DepartmentHasArticles, u"За отделом закреплен товар.")                   \
  X(47, NoSuchDepartment, u"Нет такого отдела(товара).")                         \
  X(48, FlashError, u"Ошибка FLASH.")                                            \
  X(49, BadFiscalMemoryDate, u"Неверная дата в фискальном накопителе.")          \
  X(50, NeedsFlashInit, u"Требуется инициализация FLASH.")                       \
  X(51, FiscalMemoryFull, u"Фискальная память исчерпана.")                       \
  X(52, BadStartByte, u"Некорректный стартовый символ на приеме.")               \
  X(53, EklzUnknownAnswer, u"Неопознанный ответ от ЭКЛЗ.")                       \
  X(54, EklzUnknownCommand, u"Неизвестная команда ЭКЛЗ.")                        \
  X(55, BadEklzState, u"Неверное состояние ЭКЛЗ.")                               \
  X(56, EklzReceiveTimeout, u"Таймаут приема от ЭКЛЗ.")                          \
  X(57, EklzSendTimeout, u"Таймаут передачи в ЭКЛЗ.")                            \
  X(58, EklzAnswerChecksum, u"Неверная контрольная сумма ответа ЭКЛЗ.")          \
  X(59, EklzEmergency, u"Аварийное состояние ЭКЛЗ.")                             \
  X(60, EklzOverflow, u"Переполнение ЭКЛЗ.")                                     \
  X(61, EklzCommandChecksum, u"Неверная контрольная сумма в команде ЭКЛЗ.")      \
  X(62, EklzNotFound, u"Контроллер ЭКЛЗ не обнаружен.")                          \
  X(63, EklzNoData, u"Данные в ЭКЛЗ отсутствуют.")                               \
  X(64, EklzNotSynchronized, u"Данные в ЭКЛЗ не синхронизированы.")              \
  X(65, RikEmergency, u"Аварийное состояние РИК.")                               \
  X(66, EklzBadDateTime, u"Неверные дата и время в команде ЭКЛЗ.")               \
  X(67, EklzLifeEnded, u"Закончилось время эксплуатации ЭКЛЗ.")                  \
  X(68, EklzFull, u"Нет свободного места в ЭКЛЗ.")                               \
  X(69, NoActivationsLeft, u"Число активизаций исчерпано.")                      \
  X(160, TransmitFailed, u"Ошибка при передаче данных.")                         \
  X(161, ReceiveFailed, u"Ошибка при приеме данных.")                            \
  X(162, BadAnswerChecksum, u"Неверная контрольная сумма ответа.")               \
  X(163, BadAnswerNumber, u"Неверный номер ответа.")                             \
  X(164, BadAnswerStructure, u"Неверная структура ответа.")                      \
  X(165, ReceiveTimeout, u"Таймаут приема.")                                     \
  X(176, NoMemory, u"Недостаточно памяти.")                                      \
  X(177, NotOpen, u"Требуется выполнить OpenDll.")                               \
  X(178, AlreadyOpen, u"OpenDll уже выполнена.")                                 \
  X(179, DocNotOpen, u"Фискальый документ не открыт")                            \
  X(180, DocAlreadyOpen, u"Фискальый документ уже открыт")                       \
  X(181, DetailsMissing, u"Отсутствуют обязательные реквизиты.")                 \
  X(182, InitFailed, u"Ошибка инициализации")                                    \
  X(183, BadFieldNumber, u"Неверный номер поля.")                                \
  X(184, BadDataType, u"Неверный тип данных.")                                   \
  X(185, NoPaymentKind, u"Отсутствует вид оплаты.")                              \
  X(186, TooManyPaymentKinds, u"Превышено число видов оплаты")                   \
  X(187, NoRecord, u"Структура не создавалась")                                  \
  X(188, RequestTooLong, u"Запрос слишком длинный для кадра.")                   \
  X(192, BadSettingsText, u"")

namespace dax::result {

// result::kNotOpen and its kin: plain int32_t, as LastError is.
#define DAX_RESULT_CONSTANT(code, name, text) inline constexpr int32_t k##name = code;
// Each row of the table becomes one constant here: X(188, RequestTooLong, ...) gives
// kRequestTooLong = 188, and the message is dropped. Row 192 gets its constant too, although its
// message is empty. A name used twice fails to compile at this expansion as a redefinition, while
// a number used twice is caught by the ascending check in result_codes.cpp. A new row therefore
// needs a fresh name, a place in numeric order and a number that shares no bit with
// platform::kSerialFailure.
DAX_RESULT_CODES(DAX_RESULT_CONSTANT)
#undef DAX_RESULT_CONSTANT

}  // namespace dax::result
