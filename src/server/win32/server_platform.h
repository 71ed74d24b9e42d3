// The Windows side of the server seam (see server/platform.h): the system's
// type information dispatches (DispGetIDsOfNames, DispInvoke), and COM
// itself brings calls to the object's apartment.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <utility>

#include "server/win32/class_types.h"
#include "server/win32/ifunc.h"

namespace dax::server::platform {

// One reference on the system's type information.
class TypeInfoRef {
 public:
  explicit TypeInfoRef(ITypeInfo* info) : info_(info) {
    if (info_ != nullptr) info_->AddRef();
  }
  TypeInfoRef(const TypeInfoRef& other) : TypeInfoRef(other.info_) {}
  TypeInfoRef& operator=(TypeInfoRef other) noexcept {
    std::swap(info_, other.info_);
    return *this;
  }
  ~TypeInfoRef() {
    if (info_ != nullptr) info_->Release();
  }
  ITypeInfo* Get() const { return info_; }
  ITypeInfo* operator->() const { return info_; }

 private:
  ITypeInfo* info_ = nullptr;
};

inline bool SameIid(REFIID a, REFIID b) {
  return IsEqualIID(a, b) != 0;
}

inline TypeInfoRef InterfaceInfo(const ClassTypes& types) {
  return TypeInfoRef(types.interface_info());
}
inline TypeInfoRef ClassInfo(const ClassTypes& types) {
  return TypeInfoRef(types.class_info());
}

// Type and error information come from the system, not from this library.
inline bool LibraryObjectsHeld() {
  return false;
}

// The message box captioned "DAX Error".
void ShowCreationError(const char* message);

// Nothing to hold: calls reach the object in its own apartment.
class CallGuard {
 public:
  CallGuard() {}
};

inline HRESULT GetIDsOfNames(const TypeInfoRef& info, LPOLESTR* names, UINT count,
                             DISPID* dispids) {
  return DispGetIDsOfNames(info.Get(), names, count, dispids);
}

// A failed HRESULT with error information comes back as DISP_E_EXCEPTION
// with the exception record filled.
inline HRESULT Invoke(IFunc* object, const TypeInfoRef& info, DISPID dispid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  return DispInvoke(object, info.Get(), dispid, flags, params, result, exception, arg_error);
}

}  // namespace dax::server::platform
