#include "core/command_table.h"

#include <array>

namespace dax {
namespace {

using enum FieldType;

// clang-format off

constexpr FieldType kReq02[] = {T8, T7, T21};
constexpr FieldType kAns03[] = {T1, T3, T3, T8, T7};
constexpr FieldType kReq04[] = {T13, T13, T9, T11, T1, T1};
constexpr FieldType kReq05[] = {T13, T8, T8};
constexpr FieldType kAns05[] = {T14, T14};
constexpr FieldType kReq06[] = {T13, T3, T3};
constexpr FieldType kAns06[] = {T14, T14};
constexpr FieldType kReq07[] = {T13, T8, T8};
constexpr FieldType kAns07[] = {T14, T14};
constexpr FieldType kReq08[] = {T13, T3, T3};
constexpr FieldType kAns08[] = {T14, T14};
constexpr FieldType kReq10[] = {T1, T13, T13, T13, T1, T16, T21};
constexpr FieldType kAns10[] = {T3};
constexpr FieldType kReq11[] = {T18, T15, T14, T14, T6, T1, T15, T21};
constexpr FieldType kAns11[] = {T14, T14};
constexpr FieldType kReq12[] = {T21};
constexpr FieldType kAns12[] = {T14};
constexpr FieldType kReq13[] = {T1, T14, T18, T21};
constexpr FieldType kAns13[] = {T14, T14};
constexpr FieldType kReq15[] = {T1, T14, T14, T21};
constexpr FieldType kAns15[] = {T14, T14, T14};
constexpr FieldType kReq16[] = {T21};
constexpr FieldType kAns16[] = {T14};
constexpr FieldType kReq18[] = {T1, T1, T14, T14, T6, T15, T21};
constexpr FieldType kAns18[] = {T14, T14};
constexpr FieldType kReq20[] = {T1, T13, T13, T13, T16, T1, T1, T1, T3, T3, T3, T3, T1, T21};
constexpr FieldType kAns20[] = {T3};
constexpr FieldType kReq21[] = {T18, T15, T14, T14, T6, T1, T15, T21};
constexpr FieldType kAns21[] = {T14, T14};
constexpr FieldType kReq22[] = {T21};
constexpr FieldType kAns22[] = {T14};
constexpr FieldType kReq23[] = {T1, T14, T18, T21};
constexpr FieldType kAns23[] = {T14, T14};
constexpr FieldType kReq25[] = {T1, T14, T14, T21};
constexpr FieldType kAns25[] = {T14, T14, T14};
constexpr FieldType kReq26[] = {T21};
constexpr FieldType kAns26[] = {T14};
constexpr FieldType kReq32[] = {T14};
constexpr FieldType kAns32[] = {T14, T14};
constexpr FieldType kReq33[] = {T14};
constexpr FieldType kAns33[] = {T14, T14};
constexpr FieldType kAns34[] = {T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14};
constexpr FieldType kAns35[] = {T3, T3, T3};
constexpr FieldType kReq36[] = {T1};
constexpr FieldType kAns36[] = {T14, T14, T14, T14, T14, T14};
constexpr FieldType kAns37[] = {T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14};
constexpr FieldType kReq40[] = {T7};
constexpr FieldType kReq41[] = {T17, T17, T17, T17};
constexpr FieldType kReq42[] = {T8, T7};
constexpr FieldType kAns43[] = {T8, T7};
constexpr FieldType kReq44[] = {T1, T1, T3};
constexpr FieldType kAns45[] = {T1, T1, T3};
constexpr FieldType kReq46[] = {T18, T18, T18, T18};
constexpr FieldType kReq47[] = {T12, T12, T12};
constexpr FieldType kReq48[] = {T12, T12, T12, T12, T12, T12};
constexpr FieldType kReq4A[] = {T1, T14, T1, T1, T1, T1, T14};
constexpr FieldType kReq4B[] = {T1};
constexpr FieldType kAns4B[] = {T1, T14, T1, T1, T1, T1, T14};
constexpr FieldType kReq4C[] = {T3, T3, T3};
constexpr FieldType kAns4D[] = {T3, T3, T3};
constexpr FieldType kReq4E[] = {T18, T18, T18, T18, T18, T18};
constexpr FieldType kReq60[] = {T33};
constexpr FieldType kAns61[] = {T33};
constexpr FieldType kReq63[] = {T1, T34};
constexpr FieldType kReq64[] = {T1};
constexpr FieldType kAns64[] = {T34};
constexpr FieldType kReq71[] = {T1, T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T19, T20, T14, T23};
constexpr FieldType kReq73[] = {T1, T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T19, T20, T14, T23};
constexpr FieldType kReq74[] = {T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T20, T1, T20, T1, T20, T19, T20, T14, T24, T25, T23};
constexpr FieldType kReq75[] = {T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T20, T1, T20, T1, T20, T19, T20, T14, T24, T25, T23};
constexpr FieldType kReq81[] = {T1, T32};
constexpr FieldType kReq82[] = {T1, T1};
constexpr FieldType kAns82[] = {T1};
constexpr FieldType kAns83[] = {T5, T5, T7, T7, T7, T8, T8, T8};
constexpr FieldType kReq88[] = {T1, T8, T8, T1};
constexpr FieldType kReq89[] = {T1, T3, T3, T1};
constexpr FieldType kReq8A[] = {T35};
constexpr FieldType kReq8C[] = {T3};
constexpr FieldType kReq8E[] = {T3};
constexpr FieldType kReq90[] = {T1, T7, T1, T1};
constexpr FieldType kReq91[] = {T1};
constexpr FieldType kAns91[] = {T1, T7, T1, T1};
constexpr FieldType kReq92[] = {T10};
constexpr FieldType kReq94[] = {T8, T1, T1, T2, T1, T1};
constexpr FieldType kAns95[] = {T9, T8, T1, T1, T2, T1, T1};
constexpr FieldType kAns96[] = {T10};
constexpr FieldType kAns97[] = {T10, T9, T11, T36, T9};

constexpr std::array<CommandDescriptor, 77> kCommands = {{
    {0x01, 0x01, {}, {}, "StartSeans"},
    {0x02, 0x00, kReq02, {}, "ShiftOpen"},
    {0x03, 0x01, {}, kAns03, "GetResource"},
    {0x04, 0x01, kReq04, {}},
    {0x05, 0x01, kReq05, kAns05},
    {0x06, 0x01, kReq06, kAns06},
    {0x07, 0x01, kReq07, kAns07},
    {0x08, 0x01, kReq08, kAns08},
    {0x09, 0x00, {}, {}},
    {0x10, 0x01, kReq10, kAns10, "StartReceipt, StartReceiptPlus"},
    {0x11, 0x00, kReq11, kAns11, "ItemReceipt, ItemReceiptPlus"},
    {0x12, 0x00, kReq12, kAns12, "TotalReceipt, TotalReceiptPlus"},
    {0x13, 0x00, kReq13, kAns13, "TenderReceipt, TenderReceiptPlus"},
    {0x14, 0x00, {}, {}, "CloseReceipt"},
    {0x15, 0x00, kReq15, kAns15, "ComissionReceipt, ComissionReceiptPlus"},
    {0x16, 0x00, kReq16, kAns16, "SubTotalReceipt, SubTotalReceiptPlus"},
    {0x17, 0x01, {}, {}, "CancelReceipt"},
    {0x18, 0x00, kReq18, kAns18, "ItemDepReceipt"},
    {0x20, 0x01, kReq20, kAns20},
    {0x21, 0x00, kReq21, kAns21},
    {0x22, 0x00, kReq22, kAns22},
    {0x23, 0x00, kReq23, kAns23},
    {0x24, 0x00, {}, {}},
    {0x25, 0x00, kReq25, kAns25},
    {0x26, 0x00, kReq26, kAns26},
    {0x27, 0x01, {}, {}},
    {0x30, 0x01, {}, {}, "XReport"},
    {0x31, 0x01, {}, {}, "ShiftClose"},
    {0x32, 0x01, kReq32, kAns32, "ToCash"},
    {0x33, 0x01, kReq33, kAns33, "FromCash"},
    {0x34, 0x01, {}, kAns34, "GetMony"},
    {0x35, 0x00, {}, kAns35, "GetNumbers"},
    {0x36, 0x00, kReq36, kAns36},
    {0x37, 0x00, {}, kAns37},
    {0x40, 0x01, kReq40, {}, "SetPassWord"},
    {0x41, 0x01, kReq41, {}, "SetHeader"},
    {0x42, 0x00, kReq42, {}, "SetDate"},
    {0x43, 0x00, {}, kAns43, "GetDate"},
    {0x44, 0x00, kReq44, {}},
    {0x45, 0x00, {}, kAns45},
    {0x46, 0x01, kReq46, {}, "SetTail"},
    {0x47, 0x00, kReq47, {}, "SetOperNames"},
    {0x48, 0x00, kReq48, {}, "SetOperNames"},
    {0x4A, 0x00, kReq4A, {}, "SetPayment"},
    {0x4B, 0x00, kReq4B, kAns4B, "GetPayment"},
    {0x4C, 0x00, kReq4C, {}, "SetParamDoc"},
    {0x4D, 0x00, {}, kAns4D, "GetParamDoc"},
    {0x4E, 0x00, kReq4E, {}, "SetHeaderNew"},
    {0x60, 0x00, kReq60, {}, "SetDept"},
    {0x61, 0x00, {}, kAns61, "GetDept"},
    {0x63, 0x00, kReq63, {}, "SetArt"},
    {0x64, 0x00, kReq64, kAns64, "GetArt"},
    {0x70, 0x00, {}, {}, "FreeDoc, OpenFDoc"},
    {0x71, 0x00, kReq71, {}, "PrintFiscalSlip"},
    {0x72, 0x00, {}, {}, "PrintEjournal"},
    {0x73, 0x00, kReq73, {}, "PrintFiscalReceipt"},
    {0x74, 0x00, kReq74, {}, "PrintFiscalSlipPlus"},
    {0x75, 0x00, kReq75, {}, "PrintFiscalReceiptPlus"},
    {0x81, 0x00, kReq81, {}},
    {0x82, 0x02, kReq82, kAns82},
    {0x83, 0x00, {}, kAns83},
    {0x88, 0x00, kReq88, {}, "EKLShiftsDateReport"},
    {0x89, 0x00, kReq89, {}, "EKLShiftsNumReport"},
    {0x8A, 0x00, kReq8A, {}, "EKLKPKReport"},
    {0x8C, 0x00, kReq8C, {}, "EKLEJournalReport"},
    {0x8D, 0x00, {}, {}},
    {0x8E, 0x00, kReq8E, {}, "EKLEJournalTotal"},
    {0x8F, 0x00, {}, {}, "EKLActivizationReport"},
    {0x90, 0x00, kReq90, {}},
    {0x91, 0x00, kReq91, kAns91},
    {0x92, 0x00, kReq92, {}},
    {0x93, 0x00, {}, {}},
    {0x94, 0x00, kReq94, {}, "OpenDLLPlus"},
    {0x95, 0x00, {}, kAns95},
    {0x96, 0x00, {}, kAns96, "GetSerialNum"},
    {0x97, 0x00, {}, kAns97, "GetFiscalNums"},
    {0x00, 0x00, {}, {}},
}};
// clang-format on

}  // namespace

std::span<const CommandDescriptor> CommandTable() {
  return kCommands;
}

const CommandDescriptor* FindCommand(uint32_t code) {
  if (code > 0xA0) return nullptr;
  for (const auto& entry : kCommands)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace dax
