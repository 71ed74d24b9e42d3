// The per-thread error object that accompanies a failed call, as a plain
// record for the driver's own code. The same object is reachable through
// CreateErrorInfo, SetErrorInfo and GetErrorInfo (interfaces.h).
#pragma once

#include <optional>
#include <string>

#include "automation/automation_types.h"

namespace dax::automation {

struct ErrorInfo {
  GUID iid{};
  std::u16string source;
  std::u16string description;
  std::u16string help_file;
  uint32_t help_context = 0;
};

// Replaces the thread's error object; nullopt clears it.
void SetThreadErrorInfo(std::optional<ErrorInfo> info);
// Hands the thread's error object over and clears it.
std::optional<ErrorInfo> TakeThreadErrorInfo();

// Sets the error object a failed Func call leaves (interface IFunc, source
// "DraveltAX.Func") and returns hr. The description is ASCII or windows-1251.
HRESULT ReportFuncError(HRESULT hr, const std::string& description);

}  // namespace dax::automation
