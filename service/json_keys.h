// A configuration or profile object refuses keys it does not know: a key
// misspelt would otherwise be a setting silently not made.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace dax::service {

// False, with "WHERE: unknown key \"K\"" in error, when obj has a key not in keys.
bool OnlyKnownKeys(const nlohmann::json& obj, std::initializer_list<const char*> keys,
                   const std::string& where, std::string& error);

}  // namespace dax::service
