// Registering the server in the registry file: the type library's keys,
// then the class's, in the order clients and unregistration expect.
#pragma once

#include <string>

#include "automation/posix/registry.h"
#include "server/posix/class_types.h"

namespace dax::server {

// "DraveltAX.Func": the library's name, a dot, the class's name.
std::string ProgId(const ClassTypes& types);

// S_OK, or E_FAIL with the reason in *message.
HRESULT RegisterServer(automation::RegistryFile& registry, const ClassTypes& types,
                       const std::string& library_path, std::string* message);
// Keys that are missing or still have subkeys stay; S_OK unless the file
// cannot be read or written (E_FAIL, the reason in *message).
HRESULT UnregisterServer(automation::RegistryFile& registry, const ClassTypes& types,
                         std::string* message);

}  // namespace dax::server
