// Registration under HKEY_CLASSES_ROOT: the type library through the
// system, then the class's keys in a fixed order, with no ThreadingModel.
#pragma once

#include <windows.h>

#include <string>

#include "server/win32/class_types.h"

namespace dax::server {

// S_OK, or E_FAIL with the reason in message ("Error creating system
// registry entry" for a key that cannot be written; keys written before
// stay).
HRESULT RegisterServer(const ClassTypes& types, const std::wstring& library_path,
                       std::string* message);
// Unregisters the type library where the system can, then deletes the
// class's keys; failures to delete are ignored.
HRESULT UnregisterServer(const ClassTypes& types);

}  // namespace dax::server
