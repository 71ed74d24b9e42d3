// The shape every IFunc method shares: the result goes to the retval, and an
// exception inside the body becomes a failed HRESULT with error information.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/method_trace.h"
#include "automation/automation_types.h"

namespace dax {

// An exception carrying the failed HRESULT of a nested call.
class OleError : public std::runtime_error {
 public:
  OleError(HRESULT hr, const std::string& message) : std::runtime_error(message), hr_(hr) {}
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_;
};

// Throws when a nested IFunc call failed, so the outer method fails alike.
void CheckNested(HRESULT hr);

// An [in] BSTR as text; a null BSTR is the empty text.
std::u16string_view Arg(BSTR text);

// Replaces an [in,out] BSTR: frees the old string, allocates the new one.
void ReplaceString(BSTR* slot, std::u16string_view text);

// Records the error information for an exception that ends a method.
HRESULT ReportMethodException(const char* message, HRESULT hr);

// Runs a method body; an exception becomes E_UNEXPECTED, or the nested
// call's own failed HRESULT, with error information.
template <class Body>
HRESULT Guarded(Body&& body) {
  try {
    body();
    return S_OK;
  } catch (const OleError& e) {
    return ReportMethodException(e.what(), e.hr() < 0 ? e.hr() : E_UNEXPECTED);
  } catch (const std::exception& e) {
    return ReportMethodException(e.what(), E_UNEXPECTED);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// where: the calling method's name. __builtin_FUNCTION, not std::source_location,
// which the libFuzzer build's clang does not give with this C++ library.
template <class Body>
HRESULT RunMethod(LONG* retval, Body&& body, const char* where = __builtin_FUNCTION()) {
  if (retval == nullptr) return E_POINTER;
  trace::MethodStep step(where);
  return step.Done(Guarded([&] { *retval = static_cast<LONG>(body()); }), retval);
}

// BSTR results: the body returns the text; the retval is null until the body
// has completed, so a failed call never hands back a stale string.
template <class Body>
HRESULT RunStringMethod(BSTR* retval, Body&& body, const char* where = __builtin_FUNCTION()) {
  if (retval == nullptr) return E_POINTER;
  *retval = nullptr;
  trace::MethodStep step(where);
  const HRESULT hr = Guarded([&] {
    const std::u16string text = body();
    BSTR result = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                    static_cast<UINT>(text.size()));
    if (result == nullptr) throw std::bad_alloc();
    *retval = result;
  });
  return step.Done(hr, retval);
}

// CURRENCY results: the body returns the value times 10000.
template <class Body>
HRESULT RunCurrencyMethod(CY* retval, Body&& body, const char* where = __builtin_FUNCTION()) {
  if (retval == nullptr) return E_POINTER;
  trace::MethodStep step(where);
  return step.Done(Guarded([&] { retval->int64 = body(); }), retval);
}

}  // namespace dax
