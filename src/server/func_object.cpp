/*
 * Gives the Func object its COM identity, aggregation and type information, and passes automation
 * calls to the platform helpers. The object has two kinds of IUnknown: inner_, which finds
 * interfaces and does the counting, and the methods of its other interfaces, which forward to
 * controlling_. That is the outer object when there is one and inner_ otherwise.
 */
#include "server/func_object.h"

#include "server/class_factory.h"

namespace dax::server {

using platform::SameIid;

IUnknown* FuncObject::Create(const ClassTypes& types, IUnknown* outer) {
  // An outer object needs the IUnknown that does not forward: through any other interface its
  // query would come straight back to it.
  return &(new FuncObject(types, outer))->inner_;
}

FuncObject::FuncObject(const ClassTypes& types, IUnknown* outer)
    : inner_(*this),
      controlling_(outer != nullptr ? outer : &inner_),
      interface_info_(platform::InterfaceInfo(types)),
      class_info_(platform::ClassInfo(types)) {
  // Comes after the members are set up: if one of them throws, the destructor does not run, and
  // the count stays balanced.
  CountObject(true);
}

FuncObject::~FuncObject() {
  CountObject(false);
}

HRESULT FuncObject::Inner::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (SameIid(riid, IID_IUnknown)) {
    *object = static_cast<IUnknown*>(this);
  } else if (SameIid(riid, IID_IDispatch) || SameIid(riid, IID_IFunc)) {
    *object = static_cast<IFunc*>(&self_);
  } else if (SameIid(riid, IID_ISupportErrorInfo)) {
    *object = static_cast<ISupportErrorInfo*>(&self_);
  } else if (SameIid(riid, IID_IProvideClassInfo)) {
    *object = static_cast<IProvideClassInfo*>(&self_);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Counts through the pointer handed out, so IUnknown counts here, while the other interfaces
  // count on the outer object when aggregated, as COM requires.
  static_cast<IUnknown*>(*object)->AddRef();
  return S_OK;
}

ULONG FuncObject::Inner::AddRef() {
  return ++self_.refs_;
}

ULONG FuncObject::Inner::Release() {
  const ULONG left = --self_.refs_;
  // Destroys the whole object, this Inner included, so only the local may be used afterwards.
  if (left == 0) delete &self_;
  return left;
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
  // There is a single type description, at index 0, in line with the count reported above.
  if (index != 0) return DISP_E_BADINDEX;
  *info = interface_info_.Get();
  (*info)->AddRef();
  return S_OK;
}

HRESULT FuncObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* dispids) {
  // Automation reserves this argument, which must be IID_NULL.
  if (!SameIid(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return platform::GetIDsOfNames(interface_info_, names, count, dispids);
}

HRESULT FuncObject::Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if (!SameIid(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return platform::Invoke(static_cast<IFunc*>(this), interface_info_, dispid, flags, params, result,
                          exception, arg_error);
}

HRESULT FuncObject::InterfaceSupportsErrorInfo(REFIID riid) {
  // The same set that Inner::QueryInterface answers to; an interface added there belongs here too.
  const bool ours = SameIid(riid, IID_IUnknown) || SameIid(riid, IID_IDispatch) ||
                    SameIid(riid, IID_IFunc) || SameIid(riid, IID_ISupportErrorInfo) ||
                    SameIid(riid, IID_IProvideClassInfo);
  return ours ? S_OK : S_FALSE;
}

HRESULT FuncObject::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = class_info_.Get();
  (*info)->AddRef();
  return S_OK;
}

}  // namespace dax::server
