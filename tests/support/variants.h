// VARIANT arguments as a late-bound caller builds them.
#pragma once

#include "automation/automation_types.h"

namespace dax::test {

// Sets the type but no value: except for VT_EMPTY and VT_NULL, the caller must fill the member
// that belongs to vt before the variant is read.
inline VARIANT OfType(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
inline VARIANT I1(CHAR x) {
  VARIANT v = OfType(VT_I1);
  v.cVal = x;
  return v;
}
inline VARIANT UI1(BYTE x) {
  VARIANT v = OfType(VT_UI1);
  v.bVal = x;
  return v;
}
inline VARIANT I2(SHORT x) {
  VARIANT v = OfType(VT_I2);
  v.iVal = x;
  return v;
}
inline VARIANT UI2(USHORT x) {
  VARIANT v = OfType(VT_UI2);
  v.uiVal = x;
  return v;
}
inline VARIANT UI4(ULONG x) {
  VARIANT v = OfType(VT_UI4);
  v.ulVal = x;
  return v;
}
// VT_INT is a type tag of its own, apart from VT_I4, though both hold 32 bits.
inline VARIANT Int(INT x) {
  VARIANT v = OfType(VT_INT);
  v.intVal = x;
  return v;
}
inline VARIANT UInt(UINT x) {
  VARIANT v = OfType(VT_UINT);
  v.uintVal = x;
  return v;
}
inline VARIANT I8(LONGLONG x) {
  VARIANT v = OfType(VT_I8);
  v.llVal = x;
  return v;
}
inline VARIANT UI8(ULONGLONG x) {
  VARIANT v = OfType(VT_UI8);
  v.ullVal = x;
  return v;
}
inline VARIANT Bool(bool x) {
  VARIANT v = OfType(VT_BOOL);
  // VARIANT_TRUE is -1, not 1, which is why true converts to -1.
  v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
inline VARIANT R4(FLOAT x) {
  VARIANT v = OfType(VT_R4);
  v.fltVal = x;
  return v;
}
inline VARIANT R8(DOUBLE x) {
  VARIANT v = OfType(VT_R8);
  v.dblVal = x;
  return v;
}
inline VARIANT Date(DATE x) {
  VARIANT v = OfType(VT_DATE);
  v.date = x;
  return v;
}
// The value times 10000.
inline VARIANT Cy(LONGLONG scaled) {
  // 12345 stands for 1.2345.
  VARIANT v = OfType(VT_CY);
  v.cyVal.int64 = scaled;
  return v;
}
// (hi * 2^64 + lo) / 10^scale.
inline VARIANT Dec(bool negative, BYTE scale, ULONG hi, ULONGLONG lo) {
  VARIANT v;
  VariantInit(&v);
  // The scale is stored unchecked, so a caller can build an invalid decimal, such as one with a
  // scale of 29 where 28 is the largest.
  v.decVal.scale = scale;
  v.decVal.sign = negative ? DECIMAL_NEG : 0;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  // The decimal overlays the whole variant, including the type field, so the type is written last.
  v.vt = VT_DECIMAL;
  return v;
}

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
  // The text is copied up to its terminating zero, so the argument need not outlive the call.
  v.bstrVal = SysAllocString(text);
  return v;
}

}  // namespace dax::test
