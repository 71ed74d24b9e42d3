/*
 * Writes one line when a guarded method starts and another when it ends, with its HRESULT and, on
 * success, its result. The constructor settles whether the step is traced, and the Done overloads
 * follow that choice even if a file opens in between. Done hands the HRESULT back unchanged, so
 * the guard can return its value directly.
 */
#include "api/method_trace.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/trace_hooks.h"

namespace dax::trace {
namespace {

std::string DoneLine(const char* where, HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<uint32_t>(hr));
  return "done " + std::string(MethodName(where)) + " hr=" + text;
}

}  // namespace

std::string_view MethodName(std::string_view function) {
  const size_t paren = function.find('(');
  if (paren == std::string_view::npos) return function;
  // Walks back from the parenthesis over identifier characters: "dax::TFunc::XReport(LONG*)" stops
  // at the colon and gives "XReport". A name without a parenthesis has already been returned
  // whole.
  size_t start = paren;
  while (start > 0) {
    const char c = function[start - 1];
    const bool word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) break;
    --start;
  }
  return function.substr(start, paren - start);
}

// The pointer is kept without a copy, so the name must live as long as the step.
MethodStep::MethodStep(const char* where) : where_(FileActive() ? where : nullptr) {
  if (where_ != nullptr) ToFileLine("call " + std::string(MethodName(where_)));
}

HRESULT MethodStep::Done(HRESULT hr, const LONG* value) {
  if (where_ == nullptr) return hr;
  std::string line = DoneLine(where_, hr);
  // A failed call shows no value, because the body may have ended before it wrote one.
  if (SUCCEEDED(hr) && value != nullptr) line += " ret=" + std::to_string(*value);
  ToFileLine(line);
  return hr;
}

// A text result is written as its length only: some texts hold what went
// out on the link, password included.
HRESULT MethodStep::Done(HRESULT hr, const BSTR* result) {
  if (where_ == nullptr) return hr;
  std::string line = DoneLine(where_, hr);
  if (SUCCEEDED(hr) && result != nullptr)
    line += " chars=" + std::to_string(*result != nullptr ? SysStringLen(*result) : 0);
  ToFileLine(line);
  return hr;
}

HRESULT MethodStep::Done(HRESULT hr, const CY* value) {
  if (where_ == nullptr) return hr;
  std::string line = DoneLine(where_, hr);
  if (SUCCEEDED(hr) && value != nullptr) line += " cy=" + std::to_string(value->int64);
  ToFileLine(line);
  return hr;
}

}  // namespace dax::trace
