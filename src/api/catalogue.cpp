#include "api/func.h"

namespace dax {

HRESULT TFunc::AddDept(LONG /*_DepNum*/, BSTR /*_DepName*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CloseDept(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetDept(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetDept(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddArt(LONG /*_ArtNum*/, LONG /*_ArtFlag*/, BSTR /*_ArtName*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CloseArt(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetArt(LONG /*_DepNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetArt(LONG /*_DepNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
