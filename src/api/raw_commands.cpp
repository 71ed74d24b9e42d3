#include "api/func.h"

namespace dax {

HRESULT TFunc::GRunCommand(LONG /*CommandNum*/, BSTR /*CommandI*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetCommand(BSTR* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetAnswer(BSTR* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetSerialAnswer(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetLastAnswer(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GNRunCommand(LONG /*CommandN*/, BSTR /*CommandI*/, BSTR* /*CommandO*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
