#include "api/func.h"

namespace dax {

HRESULT TFunc::ShiftOpen(BSTR /*Buf*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ShiftClose(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::XReport(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::FromCash(LONG /*Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ToCash(LONG /*Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintEjournal(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetNumbers(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetResource(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetSerialNum(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetFiscalNums(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetDate(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetDate(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetMony(LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
