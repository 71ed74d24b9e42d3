// GUIDs as registry text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/automation_types.h"

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

namespace dax::automation {

// Upper-case hexadecimal digits in braces.
std::string GuidText(const GUID& guid);
// Takes either case; the braces are required.
std::optional<GUID> ParseGuid(std::string_view text);

}  // namespace dax::automation
