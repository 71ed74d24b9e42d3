// The shared coercion table against this build's VariantChangeType: the
// Linux build's own conversions, or the system's on Windows (run under Wine),
// so that a script's arguments arrive alike on both.
#include <gtest/gtest.h>

#include <string>

#include "support/variant_coercions.h"

namespace dax::test {
namespace {

#if defined(_WIN32)
// The en-US locale, whose decimal point the table's numbers use.
HRESULT ChangeType(VARIANT* out, VARIANT* in, USHORT flags, VARTYPE type) {
  return VariantChangeTypeEx(out, in, MAKELCID(0x0409, SORT_DEFAULT), flags, type);
}
#else
HRESULT ChangeType(VARIANT* out, VARIANT* in, USHORT flags, VARTYPE type) {
  return VariantChangeType(out, in, flags, type);
}
#endif

std::u16string Text(const VARIANT& v) {
  if (v.bstrVal == nullptr) return {};
  const auto* units = reinterpret_cast<const char16_t*>(v.bstrVal);
  return std::u16string(units, SysStringLen(v.bstrVal));
}

TEST(VariantCoercionTest, EveryArgumentTypeAScriptHostSends) {
  std::vector<Coercion> cases = CoercionCases();
  for (Coercion& c : cases) {
    const std::string what = c.what + (c.target == VT_I4 ? " to I4" : " to BSTR");
    VARIANT out;
    VariantInit(&out);
    const HRESULT hr = ChangeType(&out, &c.input, c.flags, c.target);
    EXPECT_EQ(hr, c.hr) << what;
    if (hr == S_OK && c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.target) << what;
      if (c.target == VT_I4) {
        EXPECT_EQ(out.lVal, c.number) << what;
      } else {
        EXPECT_EQ(Text(out), c.text) << what;
      }
    }
    VariantClear(&out);
  }
  ReleaseCoercions(cases);
}

}  // namespace
}  // namespace dax::test
