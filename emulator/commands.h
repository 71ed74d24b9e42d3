// The commands the register knows, written once: code, name, whether the
// request starts with the PC's date and time, and the member of the
// register that carries it out. The named codes, the lookup and the
// register's dispatch all come from this list.
#pragma once

#include <cstdint>
#include <string_view>

// X(code, Name, stamp, Handler)
#define DAX_EMU_COMMANDS(X)                                   \
  X(0x00, Nop, false, Nothing)                                \
  X(0x01, StartSession, true, StartSession)                   \
  X(0x02, ShiftOpen, false, ShiftOpen)                        \
  X(0x03, GetResource, true, GetResource)                     \
  X(0x04, Fiscalize, true, Fiscalize)                         \
  X(0x05, FiscalReportFullByDate, true, FiscalMemoryReport)   \
  X(0x06, FiscalReportFullByShift, true, FiscalMemoryReport)  \
  X(0x07, FiscalReportShortByDate, true, FiscalMemoryReport)  \
  X(0x08, FiscalReportShortByShift, true, FiscalMemoryReport) \
  X(0x09, Reserved09, false, Nothing)                         \
  X(0x10, StartReceipt, true, OpenReceipt)                    \
  X(0x11, ItemReceipt, false, Item)                           \
  X(0x12, TotalReceipt, false, Total)                         \
  X(0x13, TenderReceipt, false, Tender)                       \
  X(0x14, CloseReceipt, false, CloseReceipt)                  \
  X(0x15, CommissionReceipt, false, Commission)               \
  X(0x16, SubTotalReceipt, false, SubTotal)                   \
  X(0x17, CancelReceipt, true, CancelReceipt)                 \
  X(0x18, ItemDepReceipt, false, Item)                        \
  X(0x20, StartSlipReceipt, true, OpenReceipt)                \
  X(0x21, ItemSlipReceipt, false, Item)                       \
  X(0x22, TotalSlipReceipt, false, Total)                     \
  X(0x23, TenderSlipReceipt, false, Tender)                   \
  X(0x24, CloseSlipReceipt, false, CloseReceipt)              \
  X(0x25, CommissionSlipReceipt, false, Commission)           \
  X(0x26, SubTotalSlipReceipt, false, SubTotal)               \
  X(0x27, CancelSlipReceipt, true, CancelReceipt)             \
  X(0x30, XReport, true, ShiftReport)                         \
  X(0x31, ShiftClose, true, ShiftReport)                      \
  X(0x32, ToCash, true, Cash)                                 \
  X(0x33, FromCash, true, Cash)                               \
  X(0x34, GetMoney, true, GetMoney)                           \
  X(0x35, GetNumbers, false, GetNumbers)                      \
  X(0x36, GetPaymentTotals, false, GetPaymentTotals)          \
  X(0x37, GetDepartmentTotals, false, GetDepartmentTotals)    \
  X(0x40, SetPassword, true, SetPassword)                     \
  X(0x41, SetHeader, true, SetHeader)                         \
  X(0x42, SetDate, false, SetDate)                            \
  X(0x43, GetDate, false, GetDate)                            \
  X(0x44, SetPrinterParams, false, SetPrinterParams)          \
  X(0x45, GetPrinterParams, false, GetPrinterParams)          \
  X(0x46, SetTail, true, SetTail)                             \
  X(0x47, SetOperatorNames, false, SetOperatorNames)          \
  X(0x48, SetSixOperatorNames, false, SetOperatorNames)       \
  X(0x4A, SetPayment, false, SetPayment)                      \
  X(0x4B, GetPayment, false, GetPayment)                      \
  X(0x4C, SetDocParams, false, SetDocParams)                  \
  X(0x4D, GetDocParams, false, GetDocParams)                  \
  X(0x4E, SetHeaderNew, false, SetHeader)                     \
  X(0x60, SetDepartments, false, SetDepartments)              \
  X(0x61, GetDepartments, false, GetDepartments)              \
  X(0x63, SetArticles, false, SetArticles)                    \
  X(0x64, GetArticles, false, GetArticles)                    \
  X(0x70, FreeText, false, FreeText)                          \
  X(0x71, PrintFiscalSlip, false, Slip)                       \
  X(0x72, PrintEjournal, false, PrintEjournal)                \
  X(0x73, PrintFiscalReceipt, false, Slip)                    \
  X(0x74, PrintFiscalSlipPlus, false, Slip)                   \
  X(0x75, PrintFiscalReceiptPlus, false, Slip)                \
  X(0x81, ServiceWrite, false, ServiceWrite)                  \
  X(0x82, ServiceRead, false, ServiceRead)                    \
  X(0x83, GetVersions, false, GetVersions)                    \
  X(0x88, EklzShiftsByDate, false, EklzReport)                \
  X(0x89, EklzShiftsByNumber, false, EklzReport)              \
  X(0x8A, EklzDocumentByKpk, false, EklzReport)               \
  X(0x8C, EklzJournal, false, EklzReport)                     \
  X(0x8D, Reserved8D, false, Nothing)                         \
  X(0x8E, EklzShiftTotals, false, EklzReport)                 \
  X(0x8F, EklzActivation, false, EklzReport)                  \
  X(0x90, SetOptionRecord, false, SetOptionRecord)            \
  X(0x91, GetOptionRecord, false, GetOptionRecord)            \
  X(0x92, SetSerialNumber, false, SetSerialNumber)            \
  X(0x93, Reserved93, false, Nothing)                         \
  X(0x94, SetPortParams, false, SetPortParams)                \
  X(0x95, GetPortParams, false, GetPortParams)                \
  X(0x96, GetSerialNumber, false, GetSerialNumber)            \
  X(0x97, GetFiscalNumbers, false, GetFiscalNumbers)

namespace dax::emu {

namespace cmd {
// Pastes k before the name, so the row X(0x10, StartReceipt, true, OpenReceipt) becomes
// cmd::kStartReceipt = 0x10. The stamp and handler columns are dropped here, but the macro must
// still take all four parameters because every row of the list passes four.
#define DAX_EMU_COMMAND_CODE(code, name, stamp, handler) inline constexpr uint8_t k##name = code;
// A row added to the list gets its constant here and its table entry in commands.cpp without
// further edits. Two rows with the same name would define the same constant twice and fail to
// compile, while two rows may share a handler, as the receipt and slip receipt commands do.
DAX_EMU_COMMANDS(DAX_EMU_COMMAND_CODE)
#undef DAX_EMU_COMMAND_CODE
}  // namespace cmd

// Filled by position from the list, as {code, name, stamp}, so the order of these fields must
// match the initializer macro in commands.cpp. The handler column has no field here: a lookup
// tells what a command is, not what carries it out.
struct CommandInfo {
  // One byte, which is why an index of 256 slots covers the whole range. A wider code in the list
  // would be a narrowing conversion in the table's braces and would not compile. The table must
  // also stay strictly ascending by code, or the static_assert beside it fails.
  uint8_t code;
  // Views the string literal the preprocessor makes from the list's name, so it stays valid for
  // the life of the program and copies of this struct may keep it.
  std::string_view name;
  // FrameMaker::Next reads this to decide whether to put its own date and time before the caller's
  // fields: with the defaults, fields {"1"} for StartReceipt go out as "221226", "0905", "1".
  // Callers of Next therefore leave the stamp out of what they pass.
  bool stamp;  // the request's first two fields are the date "ddmmyy" and the time "hhnn"
};

// The command of a code, or nullptr when the register has none.
const CommandInfo* FindCommand(int code);

// Six operator names travel under the code of three; the register tells the
// two apart by the number of fields.
inline uint8_t WireCode(uint8_t code) {
  // 0x48 becomes 0x47 and other codes pass unchanged. FrameMaker::Next maps before it looks the
  // command up, so the stamp is decided by the row of 0x47. Both rows have no stamp and the same
  // handler, and they should be kept alike, since a frame made for 0x48 takes its behaviour from
  // the other row.
  return code == cmd::kSetSixOperatorNames ? cmd::kSetOperatorNames : code;
}

}  // namespace dax::emu
