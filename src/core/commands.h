// The register's commands, written once: code, the code sent on the wire,
// name, whether the request carries the PC's date and time, the request and
// answer field lists, and the IFunc methods that send it. The named codes
// below and the command table come from this list. The emulator keeps its
// own list with the same names, so both ends of the wire read alike.
#pragma once

#include <cstdint>

// X(code, wire, Name, stamp, (request fields), (answer fields), methods).
// The wire code differs from the code where two entries send one command
// with different field lists. Table order: the codes ascending, then 0x00,
// which the register takes as a bare command.
// clang-format off
// The print commands send a slip and a receipt alike.
#define DAX_PRINT_REQUEST                                                                          \
  (Byte, Byte, Byte, Byte, Byte, Byte, Word, Word, Byte, Position, Position, Position,             \
   Position, Position, Position, Text80, Position, Text19, FreeFieldList)
// The outer parentheses make the list one macro argument, so its commas do not split the row, and
// they become the call's own when the table places DAX_FIELDS before it. PrintFiscalSlipPlus and
// PrintFiscalReceiptPlus share the list, so a change here alters both. Compared with
// DAX_PRINT_REQUEST it opens with five Byte fields instead of six, has more Position and Byte
// fields ahead of Text80, and puts SubDepList and PayFieldList before FreeFieldList. The table
// keeps the fields in exactly this order.
#define DAX_PRINT_PLUS_REQUEST                                                                     \
  (Byte, Byte, Byte, Byte, Byte, Word, Word, Byte, Position, Position, Position, Position,         \
   Position, Position, Position, Byte, Position, Byte, Position, Text80, Position, Text19,         \
   SubDepList, PayFieldList, FreeFieldList)

// DecodeAnswer walks an answer list from left to right, so its order fixes which field is read and
// where it lands in the block: the five of GetResource are fields 5 to 9. A new row goes in by
// ascending code before Nop, names a wire code that is in the table, and raises the 77 asserted in
// command_table.cpp. Its code must not exceed 0xA0, or FindCommand refuses it. Each line but the
// last needs its backslash, and a // comment within the list would swallow the rows after it.
#define DAX_COMMANDS(X)                                                                            \
  X(0x01, 0x01, StartSession, true, (), (), "StartSeans")                                          \
  X(0x02, 0x02, ShiftOpen, false, (Text6, Text4, Reference), (), "ShiftOpen")                      \
  X(0x03, 0x03, GetResource, true, (), (Byte, Word, Word, Text6, Text4), "GetResource")            \
  X(0x04, 0x04, Fiscalize, true, (Text16, Text16, Text10, Text12, Byte, Byte), (), "")             \
  X(0x05, 0x05, FiscalReportFullByDate, true, (Text16, Text6, Text6), (Text19, Text19), "")        \
  X(0x06, 0x06, FiscalReportFullByShift, true, (Text16, Word, Word), (Text19, Text19), "")         \
  X(0x07, 0x07, FiscalReportShortByDate, true, (Text16, Text6, Text6), (Text19, Text19), "")       \
  X(0x08, 0x08, FiscalReportShortByShift, true, (Text16, Word, Word), (Text19, Text19), "")        \
  X(0x09, 0x09, Reserved09, false, (), (), "")                                                     \
  X(0x10, 0x10, StartReceipt, true,                                                                \
    (Byte, Text16, Text16, Text16, Byte, Text30, Reference),                                       \
    (Word),                                                                                        \
    "StartReceipt, StartReceiptPlus")                                                              \
  X(0x11, 0x11, ItemReceipt, false,                                                                \
    (Text40, Text20, Text19, Text19, Text3, Byte, Text20, Reference),                              \
    (Text19, Text19),                                                                              \
    "ItemReceipt, ItemReceiptPlus")                                                                \
  X(0x12, 0x12, TotalReceipt, false, (Reference), (Text19), "TotalReceipt, TotalReceiptPlus")      \
  X(0x13, 0x13, TenderReceipt, false,                                                              \
    (Byte, Text19, Text40, Reference),                                                             \
    (Text19, Text19),                                                                              \
    "TenderReceipt, TenderReceiptPlus")                                                            \
  X(0x14, 0x14, CloseReceipt, false, (), (), "CloseReceipt")                                       \
  X(0x15, 0x15, CommissionReceipt, false,                                                          \
    (Byte, Text19, Text19, Reference),                                                             \
    (Text19, Text19, Text19),                                                                      \
    "ComissionReceipt, ComissionReceiptPlus")                                                      \
  X(0x16, 0x16, SubTotalReceipt, false,                                                            \
    (Reference),                                                                                   \
    (Text19),                                                                                      \
    "SubTotalReceipt, SubTotalReceiptPlus")                                                        \
  X(0x17, 0x17, CancelReceipt, true, (), (), "CancelReceipt")                                      \
  X(0x18, 0x18, ItemDepReceipt, false,                                                             \
    (Byte, Byte, Text19, Text19, Text3, Text20, Reference),                                        \
    (Text19, Text19),                                                                              \
    "ItemDepReceipt")                                                                              \
  X(0x20, 0x20, StartSlipReceipt, true,                                                            \
    (Byte, Text16, Text16, Text16, Text30, Byte, Byte, Byte, Word, Word, Word, Word, Byte,         \
     Reference),                                                                                   \
    (Word),                                                                                        \
    "")                                                                                            \
  X(0x21, 0x21, ItemSlipReceipt, false,                                                            \
    (Text40, Text20, Text19, Text19, Text3, Byte, Text20, Reference),                              \
    (Text19, Text19),                                                                              \
    "")                                                                                            \
  X(0x22, 0x22, TotalSlipReceipt, false, (Reference), (Text19), "")                                \
  X(0x23, 0x23, TenderSlipReceipt, false, (Byte, Text19, Text40, Reference), (Text19, Text19), "") \
  X(0x24, 0x24, CloseSlipReceipt, false, (), (), "")                                               \
  X(0x25, 0x25, CommissionSlipReceipt, false,                                                      \
    (Byte, Text19, Text19, Reference),                                                             \
    (Text19, Text19, Text19),                                                                      \
    "")                                                                                            \
  X(0x26, 0x26, SubTotalSlipReceipt, false, (Reference), (Text19), "")                             \
  X(0x27, 0x27, CancelSlipReceipt, true, (), (), "")                                               \
  X(0x30, 0x30, XReport, true, (), (), "XReport")                                                  \
  X(0x31, 0x31, ShiftClose, true, (), (), "ShiftClose")                                            \
  X(0x32, 0x32, ToCash, true, (Text19), (Text19, Text19), "ToCash")                                \
  X(0x33, 0x33, FromCash, true, (Text19), (Text19, Text19), "FromCash")                            \
  X(0x34, 0x34, GetMoney, true,                                                                    \
    (),                                                                                            \
    (Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19,       \
     Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19),                              \
    "GetMony")                                                                                     \
  X(0x35, 0x35, GetNumbers, false, (), (Word, Word, Word), "GetNumbers")                           \
  X(0x36, 0x36, GetPaymentTotals, false,                                                           \
    (Byte),                                                                                        \
    (Text19, Text19, Text19, Text19, Text19, Text19),                                              \
    "")                                                                                            \
  X(0x37, 0x37, GetDepartmentTotals, false,                                                        \
    (),                                                                                            \
    (Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19, Text19,       \
     Text19, Text19, Text19, Text19, Text19, Text19, Text19),                                      \
    "")                                                                                            \
  X(0x40, 0x40, SetPassword, true, (Text4), (), "SetPassWord")                                     \
  X(0x41, 0x41, SetHeader, true, (Text38, Text38, Text38, Text38), (), "SetHeader")                \
  X(0x42, 0x42, SetDate, false, (Text6, Text4), (), "SetDate")                                     \
  X(0x43, 0x43, GetDate, false, (), (Text6, Text4), "GetDate")                                     \
  X(0x44, 0x44, SetPrinterParams, false, (Byte, Byte, Word), (), "")                               \
  X(0x45, 0x45, GetPrinterParams, false, (), (Byte, Byte, Word), "")                               \
  X(0x46, 0x46, SetTail, true, (Text40, Text40, Text40, Text40), (), "SetTail")                    \
  X(0x47, 0x47, SetOperatorNames, false, (Text15, Text15, Text15), (), "SetOperNames")             \
  X(0x48, 0x47, SetSixOperatorNames, false,                                                        \
    (Text15, Text15, Text15, Text15, Text15, Text15),                                              \
    (),                                                                                            \
    "SetOperNames")                                                                                \
  X(0x4A, 0x4A, SetPayment, false,                                                                 \
    (Byte, Text19, Byte, Byte, Byte, Byte, Text19),                                                \
    (),                                                                                            \
    "SetPayment")                                                                                  \
  X(0x4B, 0x4B, GetPayment, false,                                                                 \
    (Byte),                                                                                        \
    (Byte, Text19, Byte, Byte, Byte, Byte, Text19),                                                \
    "GetPayment")                                                                                  \
  X(0x4C, 0x4C, SetDocParams, false, (Word, Word, Word), (), "SetParamDoc")                        \
  X(0x4D, 0x4D, GetDocParams, false, (), (Word, Word, Word), "GetParamDoc")                        \
  X(0x4E, 0x4E, SetHeaderNew, false,                                                               \
    (Text40, Text40, Text40, Text40, Text40, Text40),                                              \
    (),                                                                                            \
    "SetHeaderNew")                                                                                \
  X(0x60, 0x60, SetDepartments, false, (DeptList), (), "SetDept")                                  \
  X(0x61, 0x61, GetDepartments, false, (), (DeptList), "GetDept")                                  \
  X(0x63, 0x63, SetArticles, false, (Byte, ArtList), (), "SetArt")                                 \
  X(0x64, 0x64, GetArticles, false, (Byte), (ArtList), "GetArt")                                   \
  X(0x70, 0x70, FreeText, false, (), (), "FreeDoc, OpenFDoc")                                      \
  X(0x71, 0x71, PrintFiscalSlip, false,                                                            \
    DAX_PRINT_REQUEST,                                                                             \
    (),                                                                                            \
    "PrintFiscalSlip")                                                                             \
  X(0x72, 0x72, PrintEjournal, false, (), (), "PrintEjournal")                                     \
  X(0x73, 0x73, PrintFiscalReceipt, false,                                                         \
    DAX_PRINT_REQUEST,                                                                             \
    (),                                                                                            \
    "PrintFiscalReceipt")                                                                          \
  X(0x74, 0x74, PrintFiscalSlipPlus, false,                                                        \
    DAX_PRINT_PLUS_REQUEST,                                                                        \
    (),                                                                                            \
    "PrintFiscalSlipPlus")                                                                         \
  X(0x75, 0x75, PrintFiscalReceiptPlus, false,                                                     \
    DAX_PRINT_PLUS_REQUEST,                                                                        \
    (),                                                                                            \
    "PrintFiscalReceiptPlus")                                                                      \
  X(0x81, 0x81, ServiceWrite, false, (Byte, HexText100), (), "")                                   \
  X(0x82, 0x82, ServiceRead, false, (Byte, Byte), (Byte), "")                                      \
  X(0x83, 0x83, GetVersions, false,                                                                \
    (),                                                                                            \
    (Text2, Text2, Text4, Text4, Text4, Text6, Text6, Text6),                                      \
    "")                                                                                            \
  X(0x88, 0x88, EklzShiftsByDate, false, (Byte, Text6, Text6, Byte), (), "EKLShiftsDateReport")    \
  X(0x89, 0x89, EklzShiftsByNumber, false, (Byte, Word, Word, Byte), (), "EKLShiftsNumReport")     \
  X(0x8A, 0x8A, EklzDocumentByKpk, false, (Text8), (), "EKLKPKReport")                             \
  X(0x8C, 0x8C, EklzJournal, false, (Word), (), "EKLEJournalReport")                               \
  X(0x8D, 0x8D, Reserved8D, false, (), (), "")                                                     \
  X(0x8E, 0x8E, EklzShiftTotals, false, (Word), (), "EKLEJournalTotal")                            \
  X(0x8F, 0x8F, EklzActivation, false, (), (), "EKLActivizationReport")                            \
  X(0x90, 0x90, SetOptionRecord, false, (Byte, Text4, Byte, Byte), (), "")                         \
  X(0x91, 0x91, GetOptionRecord, false, (Byte), (Byte, Text4, Byte, Byte), "")                     \
  X(0x92, 0x92, SetSerialNumber, false, (Text11), (), "")                                          \
  X(0x93, 0x93, Reserved93, false, (), (), "")                                                     \
  X(0x94, 0x94, SetPortParams, false, (Text6, Byte, Byte, Char, Byte, Byte), (), "OpenDLLPlus")    \
  X(0x95, 0x95, GetPortParams, false, (), (Text10, Text6, Byte, Byte, Char, Byte, Byte), "")       \
  X(0x96, 0x96, GetSerialNumber, false, (), (Text11), "GetSerialNum")                              \
  X(0x97, 0x97, GetFiscalNumbers, false,                                                           \
    (),                                                                                            \
    (Text11, Text10, Text12, Text7, Text10),                                                       \
    "GetFiscalNums")                                                                               \
  X(0x00, 0x00, Nop, false, (), (), "")
// clang-format on

namespace dax::cmd {

// Uses a row's code and name and drops the other five arguments, so field types such as Byte need
// no declaration in this header. The XReport row becomes inline constexpr uint8_t kXReport = 0x30,
// with the semicolon supplied here because the list puts nothing between rows. Being inline, a
// constant is one object for the source files that include it. Another column in DAX_COMMANDS
// means changing the parameters both here and in DAX_COMMAND_DESCRIPTOR.
#define DAX_COMMAND_CODE(code, wire, name, stamp, request, answer, methods) \
  inline constexpr uint8_t k##name = code;
// Makes one constant per row, so a command added to the list gets its name without another edit.
// The constants hold the code used for looking up, not the wire code: kSetSixOperatorNames is
// 0x48, which FindCommand resolves to the entry with six Text15 fields, while 0x47 gives the one
// with three. Whatever compares against the byte in a request frame therefore needs wire_code.
// DAX_COMMANDS itself stays defined, since command_table.cpp expands it again with its own helper.
DAX_COMMANDS(DAX_COMMAND_CODE)
#undef DAX_COMMAND_CODE

}  // namespace dax::cmd
