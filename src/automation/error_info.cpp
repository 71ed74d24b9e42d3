/*
 * Holds an optional error record for each thread: setting replaces it, taking empties it.
 */
#include "automation/error_info.h"

namespace dax::automation {
namespace {
thread_local std::optional<ErrorInfo> current_error;
}

void SetThreadErrorInfo(std::optional<ErrorInfo> info) { current_error = std::move(info); }

std::optional<ErrorInfo> TakeThreadErrorInfo() {
  std::optional<ErrorInfo> info = std::move(current_error);
  // A moved-from optional still counts as holding a value, so without this the next take would
  // return a hollow record instead of nullopt.
  current_error.reset();
  return info;
}

}  // namespace dax::automation
