#include "api/func.h"

namespace dax {

HRESULT TFunc::CloseFreeDoc(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintFiscalSlip(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintFiscalReceipt(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CloseFreeDocPlus(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintFiscalSlipPlus(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintFiscalReceiptPlus(LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
