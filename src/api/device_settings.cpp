// The register's stored settings: header and tail lines, operator names,
// payment types and document parameters.
#include <initializer_list>

#include "api/func.h"
#include "api/method_guard.h"
#include "core/ansi_text.h"
#include "core/commands.h"
#include "link/exchange.h"

namespace dax {
namespace {

// Commands made of text lines of one type only.
int32_t Lines(uint8_t code, FieldType type, std::initializer_list<BSTR> lines) {
  ParamBlock block;
  // No line is skipped, so SetHeader passes four fields and SetHeaderNew six, in argument order.
  for (BSTR line : lines) block.Text(type, AnsiText(Arg(line)));
  return ExecuteCommand(Driver(), code, block);
}

// Any non-zero value becomes 1, so the automation TRUE, which is -1, is sent as 1 and not as 0xFF.
uint32_t Flag(LONG value) {
  return value != 0 ? 1 : 0;
}

}  // namespace

HRESULT TFunc::SetHeader(BSTR H1, BSTR H2, BSTR H3, BSTR H4, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    // This header form uses Text38 fields while SetHeaderNew and SetTail use Text40, which is why
    // Lines takes the type from its caller.
    return Lines(cmd::kSetHeader, FieldType::Text38, {H1, H2, H3, H4});
  });
}

HRESULT TFunc::SetHeaderNew(BSTR H1, BSTR H2, BSTR H3, BSTR H4, BSTR H5, BSTR H6, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return Lines(cmd::kSetHeaderNew, FieldType::Text40, {H1, H2, H3, H4, H5, H6});
  });
}

HRESULT TFunc::SetTail(BSTR T1, BSTR T2, BSTR T3, BSTR T4, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return Lines(cmd::kSetTail, FieldType::Text40, {T1, T2, T3, T4});
  });
}

HRESULT TFunc::SetOperNames(BSTR N1, BSTR N2, BSTR N3, BSTR N4, BSTR N5, BSTR N6, LONG NCmd,
                            LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    // Both forms go out as 0x47; the register tells them apart by the count.
    if ((NCmd & 0xFF) == 0) return Lines(cmd::kSetOperatorNames, FieldType::Text15, {N1, N2, N3});
    // Only the low byte of NCmd decides: 0 and 256 both choose the three-name form, where N4 to N6
    // are ignored, while 1 leads here.
    return Lines(cmd::kSetSixOperatorNames, FieldType::Text15, {N1, N2, N3, N4, N5, N6});
  });
}

HRESULT TFunc::SetParamDoc(LONG ParamDoc1, LONG ParamDoc2, LONG TimeoutSlip, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    block.Word(static_cast<uint32_t>(ParamDoc1))
        .Word(static_cast<uint32_t>(ParamDoc2))
        .Word(static_cast<uint32_t>(TimeoutSlip));
    return ExecuteCommand(Driver(), cmd::kSetDocParams, block);
  });
}

// RetVal carries only the result code; the parameters are in the answer and are read with
// GetFldStr and the other field methods.
HRESULT TFunc::GetParamDoc(LONG* RetVal) {
  return RunMethod(RetVal,
                   [] { return ExecuteCommand(Driver(), cmd::kGetDocParams, ParamBlock()); });
}

HRESULT TFunc::SetPayment(LONG _Index, BSTR _PName, LONG _IsSecondLine, LONG _IsChange,
                          LONG _CurrencyIndex, LONG _PermOperation, BSTR _CrossCourse,
                          LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    // The order of this chain is the order of the fields in the command, so a call cannot be
    // moved. Only _IsSecondLine and _IsChange pass through Flag; the index, currency and operation
    // values are more than yes or no and must keep their number. The cross rate goes out as text,
    // without being parsed here.
    block.Byte(static_cast<uint32_t>(_Index))
        .Text(FieldType::Text19, AnsiText(Arg(_PName)))
        .Byte(Flag(_IsSecondLine))
        .Byte(Flag(_IsChange))
        .Byte(static_cast<uint32_t>(_CurrencyIndex))
        .Byte(static_cast<uint32_t>(_PermOperation))
        .Text(FieldType::Text19, AnsiText(Arg(_CrossCourse)));
    return ExecuteCommand(Driver(), cmd::kSetPayment, block);
  });
}

HRESULT TFunc::GetPayment(LONG PaymentNum, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    block.Byte(static_cast<uint32_t>(PaymentNum));
    return ExecuteCommand(Driver(), cmd::kGetPayment, block);
  });
}

}  // namespace dax
