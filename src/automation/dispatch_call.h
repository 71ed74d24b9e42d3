// Calling an automation method generically: Call<&Class::Method> deduces the
// parameter types from the member function and takes the arguments from
// VARIANTs that already hold exactly those types (VT_I4 for LONG, VT_BSTR
// for BSTR, VT_BYREF | VT_BSTR for BSTR*), in parameter order. The method's
// last parameter is its retval, which goes to *result.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "automation/automation_types.h"

namespace dax::automation {

template <class T>
struct ArgType;
template <>
struct ArgType<LONG> {
  static constexpr VARTYPE kType = VT_I4;
  static LONG Get(const VARIANT& v) { return v.lVal; }
};
template <>
struct ArgType<BSTR> {
  static constexpr VARTYPE kType = VT_BSTR;
  static BSTR Get(const VARIANT& v) { return v.bstrVal; }
};
template <>
struct ArgType<BSTR*> {
  static constexpr VARTYPE kType = VT_BYREF | VT_BSTR;
  static BSTR* Get(const VARIANT& v) { return v.pbstrVal; }
};

template <class T>
struct RetvalType;
template <>
struct RetvalType<LONG> {
  static constexpr VARTYPE kType = VT_I4;
  static void Put(LONG value, VARIANT* out) { out->lVal = value; }
};
template <>
struct RetvalType<BSTR> {
  static constexpr VARTYPE kType = VT_BSTR;
  static void Put(BSTR value, VARIANT* out) { out->bstrVal = value; }
};
template <>
struct RetvalType<CY> {
  static constexpr VARTYPE kType = VT_CY;
  static void Put(CY value, VARIANT* out) { out->cyVal = value; }
};

template <class Member>
struct MethodShape;
template <class C, class... P>
struct MethodShape<HRESULT (C::*)(P...)> {
  static_assert(sizeof...(P) >= 1, "an automation method ends with its retval");
  using Object = C;
  static constexpr size_t kArgs = sizeof...(P) - 1;
  template <size_t I>
  using Param = std::tuple_element_t<I, std::tuple<P...>>;
  using Retval = std::remove_pointer_t<Param<kArgs>>;

  static constexpr std::array<VARTYPE, kArgs> ParamTypes() {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return std::array<VARTYPE, kArgs>{ArgType<Param<I>>::kType...};
    }
    (std::make_index_sequence<kArgs>());
  }
  static constexpr std::array<VARTYPE, kArgs> kParamTypes = ParamTypes();
  static constexpr VARTYPE kRetvalType = RetvalType<Retval>::kType;
};

// Returns DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH when the arguments do
// not have the method's shape, else the method's own HRESULT. On success a
// non-null result receives the retval (a BSTR then belongs to it); with a
// null result a BSTR retval is freed.
template <auto Method>
HRESULT Call(typename MethodShape<decltype(Method)>::Object& object, std::span<VARIANT> args,
             VARIANT* result) {
  using Shape = MethodShape<decltype(Method)>;
  if (args.size() != Shape::kArgs) return DISP_E_BADPARAMCOUNT;
  for (size_t i = 0; i < Shape::kArgs; ++i)
    if (args[i].vt != Shape::kParamTypes[i]) return DISP_E_TYPEMISMATCH;
  typename Shape::Retval retval{};
  const HRESULT hr = [&]<size_t... I>(std::index_sequence<I...>) {
    return (object.*Method)(ArgType<typename Shape::template Param<I>>::Get(args[I])..., &retval);
  }
  (std::make_index_sequence<Shape::kArgs>());
  if (FAILED(hr)) return hr;
  if (result != nullptr) {
    VariantInit(result);
    result->vt = Shape::kRetvalType;
    RetvalType<typename Shape::Retval>::Put(retval, result);
  } else if constexpr (std::is_same_v<typename Shape::Retval, BSTR>) {
    SysFreeString(retval);
  }
  return hr;
}

// The same call on an untyped instance pointer, for tables of methods.
using Invoker = HRESULT (*)(void* instance, std::span<VARIANT> args, VARIANT* result);

template <auto Method>
HRESULT InvokeOn(void* instance, std::span<VARIANT> args, VARIANT* result) {
  using Object = typename MethodShape<decltype(Method)>::Object;
  return Call<Method>(*static_cast<Object*>(instance), args, result);
}

}  // namespace dax::automation
