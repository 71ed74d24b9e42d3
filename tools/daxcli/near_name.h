// "Did you mean": the known name nearest to a mistyped one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dax::cli {

// The name among names (compared without regard to case) within a few edits
// of name: one for short names, a third of the length for longer ones.
// Nothing when none is that near, or when name is too long to be a typo.
std::optional<std::string> NearName(std::string_view name, const std::vector<std::string>& names);

// A name as it is echoed in a message: cut after 64 bytes.
std::string Shown(std::string_view name);

}  // namespace dax::cli
