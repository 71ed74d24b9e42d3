// The file a loaded library was loaded from.
#pragma once

#include <string>

namespace dax::automation {

// The full path of the library (or program) that holds the address, or
// empty when it cannot be found.
std::string ModulePathOf(const void* address);

}  // namespace dax::automation
