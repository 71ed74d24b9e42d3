// VARIANT arguments as a late-bound caller builds them.
#pragma once

#include "automation/automation_types.h"

namespace dax::test {

inline VARIANT I4(LONG x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = x;
  return v;
}

// The caller owns the string: VariantClear frees it.
inline VARIANT Str(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

}  // namespace dax::test
