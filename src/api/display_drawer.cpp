#include "api/func.h"

namespace dax {

HRESULT TFunc::CashDriverOpen(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ShowDisplay(BSTR /*Info*/, LONG /*Len*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::InitDisplay(LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
