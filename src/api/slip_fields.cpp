#include "api/func.h"

namespace dax {

HRESULT TFunc::AddPosField(LONG /*SerNoLine*/, LONG /*SerNoCol*/, LONG /*SerNoFont*/, LONG /*DocNoLine*/, LONG /*DocNoCol*/, LONG /*DocNoFont*/, LONG /*DateLine*/, LONG /*DateCol*/, LONG /*DateFont*/, LONG /*TimeLine*/, LONG /*TimeCol*/, LONG /*TimeFont*/, LONG /*InnLine*/, LONG /*InnCol*/, LONG /*InnFont*/, LONG /*OperLine*/, LONG /*OperCol*/, LONG /*OperFont*/, LONG /*SumLine*/, LONG /*SumCol*/, LONG /*SumFont*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddFreeField(LONG /*Line*/, LONG /*Col*/, LONG /*Font*/, LONG /*PrintMode*/, LONG /*JourNo*/, BSTR /*Info*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddFreeFieldPlus(LONG /*_Line*/, LONG /*_Col*/, LONG /*_Font*/, LONG /*_PrintMode*/, LONG /*_JourNo*/, BSTR /*_Info*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddPayFieldPlus(LONG /*_Line*/, LONG /*_Col*/, LONG /*_Font*/, LONG /*_PayMode*/, LONG /*_Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddSubDepFieldPlus(LONG /*_SubDepNum*/, LONG /*_Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddPosFieldPlus1(LONG /*_SerNoLine*/, LONG /*_SerNoCol*/, LONG /*_SerNoFont*/, LONG /*_DocNoLine*/, LONG /*_DocNoCol*/, LONG /*_DocNoFont*/, LONG /*_OperNoLine*/, LONG /*_OperNoCol*/, LONG /*_OperNoFont*/, LONG /*_DateLine*/, LONG /*_DateCol*/, LONG /*_DateFont*/, LONG /*_TimeLine*/, LONG /*_TimeCol*/, LONG /*_TimeFont*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddPosFieldPlus2(LONG /*_InnLine*/, LONG /*_InnCol*/, LONG /*_InnFont*/, LONG /*_OperLine*/, LONG /*_OperCol*/, LONG /*_OperFont*/, LONG /*_DepLine*/, LONG /*_DepCol*/, LONG /*_DepFont*/, LONG /*_ArtLine*/, LONG /*_ArtCol*/, LONG /*_ArtFont*/, LONG /*_SumLine*/, LONG /*_SumCol*/, LONG /*_SumFont*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddPosField1(LONG /*SerNoLine*/, LONG /*SerNoCol*/, LONG /*SerNoFont*/, LONG /*DocNoLine*/, LONG /*DocNoCol*/, LONG /*DocNoFont*/, LONG /*DateLine*/, LONG /*DateCol*/, LONG /*DateFont*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::AddPosField2(LONG /*TimeLine*/, LONG /*TimeCol*/, LONG /*TimeFont*/, LONG /*InnLine*/, LONG /*InnCol*/, LONG /*InnFont*/, LONG /*OperLine*/, LONG /*OperCol*/, LONG /*OperFont*/, LONG /*SumLine*/, LONG /*SumCol*/, LONG /*SumFont*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
