// The current result code and its message.
#include "api/func.h"
#include "api/method_guard.h"
#include "api/result_messages.h"
#include "core/driver_state.h"

namespace dax {

HRESULT TFunc::GetLastDllError(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Driver().LastError; });
}

HRESULT TFunc::GetErrorMessage(BSTR* RetVal) {
  return RunStringMethod(RetVal, [] { return std::u16string(ResultMessage(Driver().LastError)); });
}

}  // namespace dax
