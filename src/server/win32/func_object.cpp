/*
 * Implements the COM object that clients create, in a form that an outer object can aggregate. The
 * nested Inner holds the non-delegating IUnknown: it changes the reference count, answers
 * interface requests and deletes the object. The object's own QueryInterface, AddRef and Release
 * forward to the controlling unknown, which is the outer object when there is one and Inner
 * otherwise. Late-bound calls go to the system's dispatch helpers together with the interface's
 * type information.
 */
#include "server/win32/func_object.h"

#include "server/win32/class_factory.h"

namespace dax::server {

IUnknown* FuncObject::Create(const ClassTypes& types, IUnknown* outer) {
  // Hands out the inner unknown because, under aggregation, the other interfaces forward Release
  // to the outer object and could not free this one.
  return &(new FuncObject(types, outer))->inner_;
}

FuncObject::FuncObject(const ClassTypes& types, IUnknown* outer)
    : inner_(*this),
      controlling_(outer != nullptr ? outer : &inner_),
      interface_info_(types.interface_info()),
      class_info_(types.class_info()) {
  interface_info_->AddRef();
  class_info_->AddRef();
  CountObject(true);
}

FuncObject::~FuncObject() {
  class_info_->Release();
  interface_info_->Release();
  CountObject(false);
}

HRESULT FuncObject::Inner::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *object = static_cast<IUnknown*>(this);
  } else if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IFunc)) {
    *object = static_cast<IFunc*>(&self_);
  } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
    *object = static_cast<ISupportErrorInfo*>(&self_);
  } else if (IsEqualIID(riid, IID_IProvideClassInfo)) {
    *object = static_cast<IProvideClassInfo*>(&self_);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Counts through the pointer being handed out: Inner's own count for IUnknown, the controlling
  // unknown's for the other interfaces.
  static_cast<IUnknown*>(*object)->AddRef();
  return S_OK;
}

ULONG FuncObject::Inner::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&self_.refs_));
}

ULONG FuncObject::Inner::Release() {
  // Kept in a local because the object that holds the count may be deleted before the return.
  const LONG left = InterlockedDecrement(&self_.refs_);
  if (left == 0) delete &self_;
  return static_cast<ULONG>(left);
}

HRESULT FuncObject::QueryInterface(REFIID riid, void** object) {
  return controlling_->QueryInterface(riid, object);
}

ULONG FuncObject::AddRef() {
  return controlling_->AddRef();
}

ULONG FuncObject::Release() {
  return controlling_->Release();
}

HRESULT FuncObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT FuncObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Index 0 is the one entry that GetTypeInfoCount reports; for another index the caller's pointer
  // is already null.
  if (index != 0) return DISP_E_BADINDEX;
  interface_info_->AddRef();
  *info = interface_info_;
  return S_OK;
}

HRESULT FuncObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* dispids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(interface_info_, names, count, dispids);
}

// The type information converts the arguments and calls the member through
// IFunc's function table; a failed HRESULT with error information comes
// back as DISP_E_EXCEPTION with the exception record filled.
HRESULT FuncObject::Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // The cast picks the IFunc base, whose function table is the one the type information describes.
  return DispInvoke(static_cast<IFunc*>(this), interface_info_, dispid, flags, params, result,
                    exception, arg_error);
}

HRESULT FuncObject::InterfaceSupportsErrorInfo(REFIID riid) {
  const bool ours = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
                    IsEqualIID(riid, IID_IFunc) || IsEqualIID(riid, IID_ISupportErrorInfo) ||
                    IsEqualIID(riid, IID_IProvideClassInfo);
  return ours ? S_OK : S_FALSE;
}

HRESULT FuncObject::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  class_info_->AddRef();
  *info = class_info_;
  return S_OK;
}

}  // namespace dax::server
