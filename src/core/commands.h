// The register's commands, written once: code, name, flags (bit 0: the
// request carries the PC's date and time), request and answer field lists,
// and the IFunc methods that send it. The named codes below and the command
// table come from this list. The emulator keeps its own list with the same
// names, so both ends of the wire read alike.
#pragma once

#include <cstdint>

// X(code, Name, flags, request, answer, methods). The field lists are the
// arrays of command_table.cpp, {} for none. Table order: the codes ascending,
// then 0x00, which the register takes as a bare command.
// clang-format off
#define DAX_COMMANDS(X) \
  X(0x01, StartSession,             0x01, {},     {},     "StartSeans")                             \
  X(0x02, ShiftOpen,                0x00, kReq02, {},     "ShiftOpen")                              \
  X(0x03, GetResource,              0x01, {},     kAns03, "GetResource")                            \
  X(0x04, Fiscalize,                0x01, kReq04, {},     "")                                       \
  X(0x05, FiscalReportFullByDate,   0x01, kReq05, kAns05, "")                                       \
  X(0x06, FiscalReportFullByShift,  0x01, kReq06, kAns06, "")                                       \
  X(0x07, FiscalReportShortByDate,  0x01, kReq07, kAns07, "")                                       \
  X(0x08, FiscalReportShortByShift, 0x01, kReq08, kAns08, "")                                       \
  X(0x09, Reserved09,               0x00, {},     {},     "")                                       \
  X(0x10, StartReceipt,             0x01, kReq10, kAns10, "StartReceipt, StartReceiptPlus")         \
  X(0x11, ItemReceipt,              0x00, kReq11, kAns11, "ItemReceipt, ItemReceiptPlus")           \
  X(0x12, TotalReceipt,             0x00, kReq12, kAns12, "TotalReceipt, TotalReceiptPlus")         \
  X(0x13, TenderReceipt,            0x00, kReq13, kAns13, "TenderReceipt, TenderReceiptPlus")       \
  X(0x14, CloseReceipt,             0x00, {},     {},     "CloseReceipt")                           \
  X(0x15, CommissionReceipt,        0x00, kReq15, kAns15, "ComissionReceipt, ComissionReceiptPlus") \
  X(0x16, SubTotalReceipt,          0x00, kReq16, kAns16, "SubTotalReceipt, SubTotalReceiptPlus")   \
  X(0x17, CancelReceipt,            0x01, {},     {},     "CancelReceipt")                          \
  X(0x18, ItemDepReceipt,           0x00, kReq18, kAns18, "ItemDepReceipt")                         \
  X(0x20, StartSlipReceipt,         0x01, kReq20, kAns20, "")                                       \
  X(0x21, ItemSlipReceipt,          0x00, kReq21, kAns21, "")                                       \
  X(0x22, TotalSlipReceipt,         0x00, kReq22, kAns22, "")                                       \
  X(0x23, TenderSlipReceipt,        0x00, kReq23, kAns23, "")                                       \
  X(0x24, CloseSlipReceipt,         0x00, {},     {},     "")                                       \
  X(0x25, CommissionSlipReceipt,    0x00, kReq25, kAns25, "")                                       \
  X(0x26, SubTotalSlipReceipt,      0x00, kReq26, kAns26, "")                                       \
  X(0x27, CancelSlipReceipt,        0x01, {},     {},     "")                                       \
  X(0x30, XReport,                  0x01, {},     {},     "XReport")                                \
  X(0x31, ShiftClose,               0x01, {},     {},     "ShiftClose")                             \
  X(0x32, ToCash,                   0x01, kReq32, kAns32, "ToCash")                                 \
  X(0x33, FromCash,                 0x01, kReq33, kAns33, "FromCash")                               \
  X(0x34, GetMoney,                 0x01, {},     kAns34, "GetMony")                                \
  X(0x35, GetNumbers,               0x00, {},     kAns35, "GetNumbers")                             \
  X(0x36, GetPaymentTotals,         0x00, kReq36, kAns36, "")                                       \
  X(0x37, GetDepartmentTotals,      0x00, {},     kAns37, "")                                       \
  X(0x40, SetPassword,              0x01, kReq40, {},     "SetPassWord")                            \
  X(0x41, SetHeader,                0x01, kReq41, {},     "SetHeader")                              \
  X(0x42, SetDate,                  0x00, kReq42, {},     "SetDate")                                \
  X(0x43, GetDate,                  0x00, {},     kAns43, "GetDate")                                \
  X(0x44, SetPrinterParams,         0x00, kReq44, {},     "")                                       \
  X(0x45, GetPrinterParams,         0x00, {},     kAns45, "")                                       \
  X(0x46, SetTail,                  0x01, kReq46, {},     "SetTail")                                \
  X(0x47, SetOperatorNames,         0x00, kReq47, {},     "SetOperNames")                           \
  X(0x48, SetSixOperatorNames,      0x00, kReq48, {},     "SetOperNames")                           \
  X(0x4A, SetPayment,               0x00, kReq4A, {},     "SetPayment")                             \
  X(0x4B, GetPayment,               0x00, kReq4B, kAns4B, "GetPayment")                             \
  X(0x4C, SetDocParams,             0x00, kReq4C, {},     "SetParamDoc")                            \
  X(0x4D, GetDocParams,             0x00, {},     kAns4D, "GetParamDoc")                            \
  X(0x4E, SetHeaderNew,             0x00, kReq4E, {},     "SetHeaderNew")                           \
  X(0x60, SetDepartments,           0x00, kReq60, {},     "SetDept")                                \
  X(0x61, GetDepartments,           0x00, {},     kAns61, "GetDept")                                \
  X(0x63, SetArticles,              0x00, kReq63, {},     "SetArt")                                 \
  X(0x64, GetArticles,              0x00, kReq64, kAns64, "GetArt")                                 \
  X(0x70, FreeText,                 0x00, {},     {},     "FreeDoc, OpenFDoc")                      \
  X(0x71, PrintFiscalSlip,          0x00, kReq71, {},     "PrintFiscalSlip")                        \
  X(0x72, PrintEjournal,            0x00, {},     {},     "PrintEjournal")                          \
  X(0x73, PrintFiscalReceipt,       0x00, kReq73, {},     "PrintFiscalReceipt")                     \
  X(0x74, PrintFiscalSlipPlus,      0x00, kReq74, {},     "PrintFiscalSlipPlus")                    \
  X(0x75, PrintFiscalReceiptPlus,   0x00, kReq75, {},     "PrintFiscalReceiptPlus")                 \
  X(0x81, ServiceWrite,             0x00, kReq81, {},     "")                                       \
  X(0x82, ServiceRead,              0x02, kReq82, kAns82, "")                                       \
  X(0x83, GetVersions,              0x00, {},     kAns83, "")                                       \
  X(0x88, EklzShiftsByDate,         0x00, kReq88, {},     "EKLShiftsDateReport")                    \
  X(0x89, EklzShiftsByNumber,       0x00, kReq89, {},     "EKLShiftsNumReport")                     \
  X(0x8A, EklzDocumentByKpk,        0x00, kReq8A, {},     "EKLKPKReport")                           \
  X(0x8C, EklzJournal,              0x00, kReq8C, {},     "EKLEJournalReport")                      \
  X(0x8D, Reserved8D,               0x00, {},     {},     "")                                       \
  X(0x8E, EklzShiftTotals,          0x00, kReq8E, {},     "EKLEJournalTotal")                       \
  X(0x8F, EklzActivation,           0x00, {},     {},     "EKLActivizationReport")                  \
  X(0x90, SetOptionRecord,          0x00, kReq90, {},     "")                                       \
  X(0x91, GetOptionRecord,          0x00, kReq91, kAns91, "")                                       \
  X(0x92, SetSerialNumber,          0x00, kReq92, {},     "")                                       \
  X(0x93, Reserved93,               0x00, {},     {},     "")                                       \
  X(0x94, SetPortParams,            0x00, kReq94, {},     "OpenDLLPlus")                            \
  X(0x95, GetPortParams,            0x00, {},     kAns95, "")                                       \
  X(0x96, GetSerialNumber,          0x00, {},     kAns96, "GetSerialNum")                           \
  X(0x97, GetFiscalNumbers,         0x00, {},     kAns97, "GetFiscalNums")                          \
  X(0x00, Nop,                      0x00, {},     {},     "")
// clang-format on

namespace dax::cmd {

#define DAX_COMMAND_CODE(code, name, flags, request, answer, methods) \
  inline constexpr uint8_t k##name = code;
DAX_COMMANDS(DAX_COMMAND_CODE)
#undef DAX_COMMAND_CODE

}  // namespace dax::cmd
