// The Russian message of every result code.
#pragma once

#include <cstdint>
#include <string_view>

namespace dax {

std::u16string_view ResultMessage(int32_t code);

}  // namespace dax
