/*
 * Carries text and failures across the COM boundary for the method bodies: BSTR arguments come in
 * as views, and results go out as fresh BSTRs.
 */
#include "api/method_guard.h"

#include "automation/error_info.h"

namespace dax {

void CheckNested(HRESULT hr) {
  if (FAILED(hr)) throw OleError(hr, "Nested call failed");
}

std::u16string_view Arg(BSTR text) {
  if (text == nullptr) return {};
  // SysStringLen reads the stored length, so zero characters inside the text are kept. The view
  // borrows the BSTR's memory and must not outlive it.
  return std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

void ReplaceString(BSTR* slot, std::u16string_view text) {
  if (slot == nullptr) return;
  BSTR fresh = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                 static_cast<UINT>(text.size()));
  if (fresh == nullptr) throw std::bad_alloc();
  // Freed after the copy, so a failed allocation leaves the old string in place and text may
  // itself view that string.
  SysFreeString(*slot);
  *slot = fresh;
}

HRESULT ReportMethodException(const char* message, HRESULT hr) {
  return automation::ReportFuncError(hr, message);
}

}  // namespace dax
