#include "api/func.h"

namespace dax {

HRESULT TFunc::SetHeader(BSTR /*H1*/, BSTR /*H2*/, BSTR /*H3*/, BSTR /*H4*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetHeaderNew(BSTR /*H1*/, BSTR /*H2*/, BSTR /*H3*/, BSTR /*H4*/, BSTR /*H5*/, BSTR /*H6*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetTail(BSTR /*T1*/, BSTR /*T2*/, BSTR /*T3*/, BSTR /*T4*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetOperNames(BSTR /*N1*/, BSTR /*N2*/, BSTR /*N3*/, BSTR /*N4*/, BSTR /*N5*/, BSTR /*N6*/, LONG /*NCmd*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetParamDoc(LONG /*ParamDoc1*/, LONG /*ParamDoc2*/, LONG /*TimeoutSlip*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetParamDoc(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SetPayment(LONG /*_Index*/, BSTR /*_PName*/, LONG /*_IsSecondLine*/, LONG /*_IsChange*/, LONG /*_CurrencyIndex*/, LONG /*_PermOperation*/, BSTR /*_CrossCourse*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::GetPayment(LONG /*PaymentNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
