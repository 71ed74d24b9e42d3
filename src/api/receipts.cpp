#include "api/func.h"

namespace dax {

HRESULT TFunc::StartReceipt(LONG /*_DocType*/, LONG /*_Copies*/, BSTR /*_TableNo*/, BSTR /*_PlaceNo*/, BSTR /*_AccountNo*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::StartReceiptPlus(LONG /*_DocType*/, LONG /*_Copies*/, BSTR /*_TableNo*/, BSTR /*_PlaceNo*/, BSTR /*_AccountNo*/, BSTR /*FreeField*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ItemReceipt(BSTR /*_WareName*/, BSTR /*_WareCode*/, BSTR /*_Measure*/, BSTR /*_SecID*/, LONG /*_Price*/, LONG /*_Count*/, LONG /*_WareType*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ItemReceiptPlus(BSTR /*_WareName*/, BSTR /*_WareCode*/, BSTR /*_Measure*/, BSTR /*_SecID*/, BSTR /*FreeField*/, LONG /*_Price*/, LONG /*_Count*/, LONG /*_WareType*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ItemDepReceipt(LONG /*_SecID*/, LONG /*_WareName*/, LONG /*_Price*/, LONG /*_Count*/, BSTR /*_Measure*/, BSTR /*_WareCode*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::TotalReceipt(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::TotalReceiptPlus(BSTR /*FreeField*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SubTotalReceipt(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::SubTotalReceiptPlus(BSTR /*FreeField*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::TenderReceipt(LONG /*_PayType*/, LONG /*_TenderSum*/, BSTR /*_CardName*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::TenderReceiptPlus(LONG /*_PayType*/, LONG /*_TenderSum*/, BSTR /*_CardName*/, BSTR /*FreeField*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ComissionReceipt(LONG /*_OType*/, LONG /*_Percent*/, LONG /*_Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::ComissionReceiptPlus(LONG /*_OType*/, LONG /*_Percent*/, LONG /*_Sum*/, BSTR /*FreeField*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CloseReceipt(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::CancelReceipt(LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
