// The Func object: IFunc (its methods forwarded to TFunc), IDispatch through
// the type information of IFunc, error information support and class
// information; aggregatable.
#pragma once

#include <atomic>

#include "api/func.h"
#include "automation/ifunc_methods.h"
#include "automation/ifunc_params.h"
#include "server/platform.h"

namespace dax::server {

class FuncObject final : public IFunc, public ISupportErrorInfo, public IProvideClassInfo {
 public:
  // A new object with one reference on its own IUnknown, which is the one
  // to hand to the outer object when aggregated (outer not null).
  static IUnknown* Create(const ClassTypes& types, IUnknown* outer);

  // The IUnknown of the interfaces: the outer object's when aggregated.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* arg_error) override;

#define DAX_IN_I4(n) DAX_TUPLE_IN_I4(n)
#define DAX_IN_BSTR(n) DAX_TUPLE_IN_BSTR(n)
#define DAX_INOUT_BSTR(n) DAX_TUPLE_INOUT_BSTR(n)
#define DAX_RETVAL_I4 LONG
#define DAX_RETVAL_BSTR BSTR
#define DAX_RETVAL_CY CY
#define DAX_FORWARD(dispid, name, ret, params)                                                \
  HRESULT STDMETHODCALLTYPE name(DAX_PARAM_DECLS(params) DAX_RETVAL_##ret* RetVal) override { \
    const platform::CallGuard guard;                                                          \
    return func_.name(DAX_PARAM_NAMES(params) RetVal);                                        \
  }
  DAX_IFUNC_METHODS(DAX_FORWARD)
#undef DAX_FORWARD
#undef DAX_RETVAL_CY
#undef DAX_RETVAL_BSTR
#undef DAX_RETVAL_I4
#undef DAX_INOUT_BSTR
#undef DAX_IN_BSTR
#undef DAX_IN_I4

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;

 private:
  // The object's own IUnknown, which never delegates.
  class Inner final : public IUnknown {
   public:
    explicit Inner(FuncObject& self) : self_(self) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    FuncObject& self_;
  };

  FuncObject(const ClassTypes& types, IUnknown* outer);
  ~FuncObject();

  Inner inner_;
  IUnknown* controlling_;  // &inner_ unless aggregated
  std::atomic<ULONG> refs_{1};
  platform::TypeInfoRef interface_info_;
  platform::TypeInfoRef class_info_;
  TFunc func_;
};

}  // namespace dax::server
