// The Linux side of the server seam (see server/platform.h): our own type
// information dispatches, and one process-wide lock stands in for the
// single-threaded apartment.
#pragma once

#include "automation/guid_text.h"
#include "automation/ifunc.h"
#include "automation/interfaces.h"
#include "automation/library_refs.h"
#include "automation/type_info.h"
#include "core/driver_lock.h"
#include "server/posix/class_types.h"

namespace dax::server::platform {

// The library's own hold on a type information object.
using TypeInfoRef = automation::Held<automation::TypeInfo>;

inline bool SameIid(REFIID a, REFIID b) {
  return a == b;
}

inline TypeInfoRef InterfaceInfo(const ClassTypes& types) {
  return types.interface_info;
}
inline TypeInfoRef ClassInfo(const ClassTypes& types) {
  return types.class_info;
}

// Type and error information handed to clients run code of this library
// too, so they keep it in use as objects do.
inline bool LibraryObjectsHeld() {
  return automation::ClientReferencesHeld();
}

// Standing in for a message box captioned "DAX Error": standard error.
void ShowCreationError(const char* message);

// Held for every call into the driver: the calls arrive one at a time.
class CallGuard {
 public:
  CallGuard() : lock_(DriverMutex()) {}

 private:
  DriverLock lock_;
};

inline HRESULT GetIDsOfNames(const TypeInfoRef& info, LPOLESTR* names, UINT count,
                             DISPID* dispids) {
  return info->GetIDsOfNames(names, count, dispids);
}

// The type information converts the arguments and calls the member through
// the object's function table.
inline HRESULT Invoke(IFunc* object, const TypeInfoRef& info, DISPID dispid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  const CallGuard guard;
  return info->Invoke(object, dispid, flags, params, result, exception, arg_error);
}

}  // namespace dax::server::platform
