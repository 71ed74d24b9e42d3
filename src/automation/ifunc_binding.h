// The calls behind IFunc's DISPIDs: one binding per function-table slot,
// deduced from the C++ interface.
#pragma once

#include <span>

#include "automation/type_info.h"

namespace dax::automation {

std::span<const MethodBinding> IFuncBindings();

}  // namespace dax::automation
