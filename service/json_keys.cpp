/*
 * Checks an object's own keys against a list and stops at the first stranger; nested objects are
 * not looked into, and an empty object passes.
 */
#include "json_keys.h"

#include <set>

namespace dax::service {

bool OnlyKnownKeys(const nlohmann::json& obj, std::initializer_list<const char*> keys,
                   const std::string& where, std::string& error) {
  const std::set<std::string> known(keys.begin(), keys.end());
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (!known.count(it.key())) {
      error = where + ": unknown key \"" + it.key() + "\"";
      return false;
    }
  return true;
}

}  // namespace dax::service
