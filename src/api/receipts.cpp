// Receipts step by step: start, items, subtotal, total, commission, tender,
// close and cancel. The register keeps the receipt; the driver only lays the
// arguments out as the fields of each step's command.
#include "api/device_io.h"
#include "api/func.h"
#include "api/method_guard.h"
#include "core/amount_text.h"
#include "core/ansi_text.h"
#include "core/commands.h"
#include "link/exchange.h"

namespace dax {
namespace {

// Arg turns a null BSTR into an empty view, so a null argument still takes its place in the block
// as an empty text.
std::string Text(BSTR text) {
  return AnsiText(Arg(text));
}

// Each body serves the plain and the Plus form, which differ only in the
// free-text last field.

int32_t Start(LONG doc_type, LONG copies, BSTR table_no, BSTR place_no, BSTR account_no,
              const FreeFieldText& free_field) {
  DriverState& s = Driver();
  ParamBlock block;
  // The chain fixes the order of the fields, which is not that of the parameters: the operator
  // name comes from the driver state and goes second, and copies moves behind the two place texts.
  block.Byte(doc_type)
      .Text(FieldType::Text16, s.OperatorName)
      .Text(FieldType::Text16, Text(table_no))
      .Text(FieldType::Text16, Text(place_no))
      .Byte(copies)
      .Text(FieldType::Text30, Text(account_no));
  // Appended last, after the fixed fields. The plain form takes this step too, with a default
  // FreeFieldText.
  free_field.AppendTo(block);
  return ExecuteCommand(s, cmd::kStartReceipt, block);
}

// Four of the parameters are BSTRs and three are LONGs, so the compiler accepts two swapped
// arguments of one type. Check a changed call against this parameter list, and the block below
// against the field order.
int32_t Item(BSTR ware_name, BSTR ware_code, BSTR measure, BSTR sec_id, LONG price, LONG count,
             LONG ware_type, const FreeFieldText& free_field) {
  ParamBlock block;
  // The measure and the section are the third and fourth parameters but the fifth and seventh
  // fields: price and count go in front of the measure, and the ware type stands between the two.
  block.Text(FieldType::Text40, Text(ware_name))
      .Text(FieldType::Text20, Text(ware_code))
      .Text(FieldType::Text19, FormatMoney(price))
      .Text(FieldType::Text19, FormatQuantity(count))
      .Text(FieldType::Text3, Text(measure))
      .Byte(ware_type)
      .Text(FieldType::Text20, Text(sec_id));
  free_field.AppendTo(block);
  return ExecuteCommand(Driver(), cmd::kItemReceipt, block);
}

// Subtotal and total carry nothing but the free-text field.
int32_t FreeFieldOnly(uint8_t code, const FreeFieldText& free_field) {
  ParamBlock block;
  free_field.AppendTo(block);
  return ExecuteCommand(Driver(), code, block);
}

// The percentage goes through FormatQuantity, the conversion that an item's count gets, while the
// sum goes through FormatMoney. Both fields are sent whatever o_type says, so the block has the
// same layout for every type.
int32_t Commission(LONG o_type, LONG percent, LONG sum, const FreeFieldText& free_field) {
  ParamBlock block;
  block.Byte(o_type)
      .Text(FieldType::Text19, FormatQuantity(percent))
      .Text(FieldType::Text19, FormatMoney(sum));
  free_field.AppendTo(block);
  return ExecuteCommand(Driver(), cmd::kCommissionReceipt, block);
}

// The tender sum is turned into text like an item's price. The card name has a field of its own
// even when it is empty, so the free text behind it keeps its position.
int32_t Tender(LONG pay_type, LONG tender_sum, BSTR card_name, const FreeFieldText& free_field) {
  ParamBlock block;
  block.Byte(pay_type)
      .Text(FieldType::Text19, FormatMoney(tender_sum))
      .Text(FieldType::Text40, Text(card_name));
  free_field.AppendTo(block);
  return ExecuteCommand(Driver(), cmd::kTenderReceipt, block);
}

}  // namespace

HRESULT TFunc::StartReceipt(LONG _DocType, LONG _Copies, BSTR _TableNo, BSTR _PlaceNo,
                            BSTR _AccountNo, LONG* RetVal) {
  // The empty braces make a default FreeFieldText. The command's code goes to RetVal, while the
  // HRESULT tells whether the body ran to its end: a refused command is still S_OK with a nonzero
  // RetVal.
  return RunMethod(RetVal,
                   [&] { return Start(_DocType, _Copies, _TableNo, _PlaceNo, _AccountNo, {}); });
}

HRESULT TFunc::StartReceiptPlus(LONG _DocType, LONG _Copies, BSTR _TableNo, BSTR _PlaceNo,
                                BSTR _AccountNo, BSTR FreeField, LONG* RetVal) {
  // The free text is read inside the guarded body, so an exception from it becomes a failed
  // HRESULT instead of leaving the method. The temporary lives until Start has returned.
  return RunMethod(RetVal, [&] {
    return Start(_DocType, _Copies, _TableNo, _PlaceNo, _AccountNo,
                 FreeFieldText(Driver(), FreeField));
  });
}

HRESULT TFunc::ItemReceipt(BSTR _WareName, BSTR _WareCode, BSTR _Measure, BSTR _SecID, LONG _Price,
                           LONG _Count, LONG _WareType, LONG* RetVal) {
  // The arguments keep the order of the method's own parameters; Item puts them into field order.
  return RunMethod(RetVal, [&] {
    return Item(_WareName, _WareCode, _Measure, _SecID, _Price, _Count, _WareType, {});
  });
}

HRESULT TFunc::ItemReceiptPlus(BSTR _WareName, BSTR _WareCode, BSTR _Measure, BSTR _SecID,
                               BSTR FreeField, LONG _Price, LONG _Count, LONG _WareType,
                               LONG* RetVal) {
  // FreeField stands before the price in this signature but is the last argument of Item, so the
  // two lists do not run in parallel here.
  return RunMethod(RetVal, [&] {
    return Item(_WareName, _WareCode, _Measure, _SecID, _Price, _Count, _WareType,
                FreeFieldText(Driver(), FreeField));
  });
}

HRESULT TFunc::ItemDepReceipt(LONG _SecID, LONG _WareName, LONG _Price, LONG _Count, BSTR _Measure,
                              BSTR _WareCode, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    // The block is built here and not in Item, because the layout differs: the section and the
    // ware name are numbers sent as one byte each and come first, and the measure and the ware
    // code follow the amounts.
    ParamBlock block;
    block.Byte(_SecID)
        .Byte(_WareName)
        .Text(FieldType::Text19, FormatMoney(_Price))
        .Text(FieldType::Text19, FormatQuantity(_Count))
        .Text(FieldType::Text3, Text(_Measure))
        .Text(FieldType::Text20, Text(_WareCode))
        .NoReference();
    return ExecuteCommand(Driver(), cmd::kItemDepReceipt, block);
  });
}

// The total and the subtotal differ in the command code alone; both go through FreeFieldOnly.
HRESULT TFunc::TotalReceipt(LONG* RetVal) {
  return RunMethod(RetVal, [&] { return FreeFieldOnly(cmd::kTotalReceipt, {}); });
}

HRESULT TFunc::TotalReceiptPlus(BSTR FreeField, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return FreeFieldOnly(cmd::kTotalReceipt, FreeFieldText(Driver(), FreeField));
  });
}

HRESULT TFunc::SubTotalReceipt(LONG* RetVal) {
  return RunMethod(RetVal, [&] { return FreeFieldOnly(cmd::kSubTotalReceipt, {}); });
}

// Must keep the same command code as SubTotalReceipt, since the free text is the one difference
// between the two.
HRESULT TFunc::SubTotalReceiptPlus(BSTR FreeField, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return FreeFieldOnly(cmd::kSubTotalReceipt, FreeFieldText(Driver(), FreeField));
  });
}

HRESULT TFunc::TenderReceipt(LONG _PayType, LONG _TenderSum, BSTR _CardName, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return Tender(_PayType, _TenderSum, _CardName, {}); });
}

HRESULT TFunc::TenderReceiptPlus(LONG _PayType, LONG _TenderSum, BSTR _CardName, BSTR FreeField,
                                 LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return Tender(_PayType, _TenderSum, _CardName, FreeFieldText(Driver(), FreeField));
  });
}

// Percent and sum are handed on together; nothing here picks one of them by _OType.
HRESULT TFunc::ComissionReceipt(LONG _OType, LONG _Percent, LONG _Sum, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return Commission(_OType, _Percent, _Sum, {}); });
}

HRESULT TFunc::ComissionReceiptPlus(LONG _OType, LONG _Percent, LONG _Sum, BSTR FreeField,
                                    LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return Commission(_OType, _Percent, _Sum, FreeFieldText(Driver(), FreeField));
  });
}

// Closing takes an empty block without even the free-text step that the total goes through. The
// payments have been sent by then, one Tender command per call.
HRESULT TFunc::CloseReceipt(LONG* RetVal) {
  return RunMethod(RetVal,
                   [] { return ExecuteCommand(Driver(), cmd::kCloseReceipt, ParamBlock()); });
}

// Like closing, this sends the bare command and changes no receipt data in the driver.
HRESULT TFunc::CancelReceipt(LONG* RetVal) {
  return RunMethod(RetVal,
                   [] { return ExecuteCommand(Driver(), cmd::kCancelReceipt, ParamBlock()); });
}

}  // namespace dax
