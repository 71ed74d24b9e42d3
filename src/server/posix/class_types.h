// The class's type information as the factory loads it from the library
// file: the library, the coclass, and the type information objects that
// serve GetTypeInfo, Invoke and GetClassInfo.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "automation/com_ptr.h"
#include "automation/library_refs.h"
#include "automation/type_info.h"
#include "automation/type_library.h"
#include "server/type_info_error.h"

namespace dax::server {

struct ClassTypes {
  std::shared_ptr<const automation::TypeLibraryDef> library;
  const automation::CoclassDef* coclass = nullptr;
  automation::Held<automation::TypeInfo> interface_info;  // the default interface
  automation::Held<automation::TypeInfo> class_info;
};

// From the resource bytes; throws TypeInfoError.
ClassTypes LoadClassTypes(std::span<const uint8_t> resource);
// From the resource section of a library file; throws TypeInfoError.
ClassTypes LoadClassTypesFromFile(const std::string& path);

}  // namespace dax::server
