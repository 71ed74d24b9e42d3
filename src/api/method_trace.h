// The trace file's hook in the method guard: one IFunc method from its call
// to its result.
#pragma once

#include <string_view>

#include "automation/automation_types.h"

namespace dax::trace {

// "XReport" out of "virtual HRESULT dax::TFunc::XReport(LONG*)".
std::string_view MethodName(std::string_view function);

// where is the compiler's name of the calling function; the method's own
// name is taken from it.
class MethodStep {
 public:
  explicit MethodStep(const char* where);
  MethodStep(const MethodStep&) = delete;
  MethodStep& operator=(const MethodStep&) = delete;

  HRESULT Done(HRESULT hr, const LONG* value);
  HRESULT Done(HRESULT hr, const BSTR* text);
  HRESULT Done(HRESULT hr, const CY* value);

 private:
  const char* where_;  // null while no file is open
};

}  // namespace dax::trace
