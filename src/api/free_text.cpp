#include "api/func.h"

namespace dax {

HRESULT TFunc::FreeDoc(BSTR /*Infomation*/, LONG /*Len*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::OpenFDoc(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintFDoc(BSTR /*Information*/, LONG /*Len*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintOEMDoc(BSTR /*Information*/, LONG /*Len*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::PrintOEMCRLFDoc(BSTR /*Information*/, LONG /*Len*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CloseFDoc(LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
