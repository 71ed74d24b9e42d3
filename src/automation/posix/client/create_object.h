// Creating automation objects the way a client program does: by ProgID or
// class id through the registry file (ProgID -> class id ->
// InprocServer32 -> the library, loaded -> DllGetClassObject ->
// CreateInstance), or from a library file named directly.
//
// Failures return the HRESULT and leave a description for GetErrorInfo.
#pragma once

#include <string>
#include <string_view>

#include "automation/interfaces.h"

namespace dax::automation {

// The class id of a ProgID registered in the registry file, or of a name
// that is itself a class id in braces. CO_E_CLASSSTRING when it is neither,
// REGDB_E_READREGDB when the registry file cannot be read.
HRESULT ClassIdFromName(std::u16string_view name, CLSID* clsid);

// Loads the library registered for the class (an absolute path is
// required) and creates an object through its class factory.
// REGDB_E_CLASSNOTREG when the class is not registered, CO_E_DLLNOTFOUND
// when the library does not load, CO_E_ERRORINDLL when it has no
// DllGetClassObject.
HRESULT CoCreateInstanceFromRegistry(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object);

// The same from a given library file, bypassing the registry.
HRESULT CreateInstanceFromLibrary(const std::string& library_path, REFCLSID clsid, IUnknown* outer,
                                  REFIID iid, void** object);

// The full path of the libDraveltAX.so built alongside this helper.
const char* BuiltLibraryPath();

// By ProgID ("DraveltAX.Func") or class id, through the registry.
HRESULT CreateObject(std::u16string_view name, REFIID iid, void** object);

// As CreateObject; when the name or its class is not registered, the object
// comes from fallback_library instead (by default the library this helper
// was built with). The fallback knows the class id of "DraveltAX.Func" and
// of a name in braces.
HRESULT CreateObjectWithFallback(std::u16string_view name, REFIID iid, void** object,
                                 const std::string& fallback_library = BuiltLibraryPath());

}  // namespace dax::automation
