#include "api/func.h"

namespace dax {

HRESULT TFunc::DllComWrite(BSTR /*P*/, LONG /*Count*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::WriteComm(BSTR /*P*/, LONG /*Count*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ReadComm(BSTR* /*P*/, LONG /*Count*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetStatus(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetStatusNum(LONG /*Num*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CheckStatusNum(LONG /*Value*/, LONG /*BitNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
