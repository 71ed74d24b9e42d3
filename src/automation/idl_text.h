// The type library as IDL text, for client developers.
#pragma once

#include <string>

#include "automation/type_library.h"

namespace dax::automation {

std::string IdlText(const TypeLibraryDef& library);

}  // namespace dax::automation
