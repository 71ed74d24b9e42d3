// ITypeInfo over the type information data: an interface's dispatch view
// (GetIDsOfNames, Invoke with argument conversion, function descriptions)
// and a coclass's view (its implemented interfaces).
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "automation/com_ptr.h"
#include "automation/dispatch_call.h"
#include "automation/interfaces.h"
#include "automation/library_refs.h"
#include "automation/type_library.h"

namespace dax::automation {

// How to call the member in one function-table slot, deduced from the C++
// interface (see Call in dispatch_call.h).
struct MethodBinding {
  uint16_t slot = 0;
  std::span<const VARTYPE> params;
  VARTYPE retval = VT_EMPTY;
  Invoker invoke = nullptr;
};

// True when every function of the interface has a binding of the same slot
// and the same parameter and retval types, and the other way round, with no
// DISPID, slot or name (case aside) twice.
bool BindingsMatch(const InterfaceDef& def, std::span<const MethodBinding> bindings);

class TypeInfo final : public ITypeInfo {
 public:
  // Null when the bindings do not match the interface.
  static ComPtr<TypeInfo> ForInterface(std::shared_ptr<const TypeLibraryDef> library,
                                       const InterfaceDef& def,
                                       std::span<const MethodBinding> bindings);
  // implemented[i] is the type information of the class's i-th interface,
  // or null when the library does not describe it.
  static ComPtr<TypeInfo> ForCoclass(std::shared_ptr<const TypeLibraryDef> library,
                                     const CoclassDef& def,
                                     std::vector<ComPtr<TypeInfo>> implemented);

  const InterfaceDef* Interface() const { return interface_; }
  const CoclassDef* Coclass() const { return coclass_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // The library's own holds (Held), which leave it free to unload.
  void Hold() { refs_.Hold(); }
  void Unhold();

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(void** comp) override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, void** desc) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max_names,
                                     UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc,
                                             DWORD* help_context, BSTR* help_file) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name,
                                        WORD* ordinal) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND kind,
                                            void** address) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* mops) override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(void** library, UINT* index) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* desc) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(void* desc) override;

 private:
  explicit TypeInfo(std::shared_ptr<const TypeLibraryDef> library);
  ~TypeInfo() = default;

  const FuncDef* FindFunc(MEMBERID memid) const;
  const MethodBinding* BindingFor(const FuncDef& func) const;

  LibraryRefCount refs_;
  std::shared_ptr<const TypeLibraryDef> library_;
  const InterfaceDef* interface_ = nullptr;
  const CoclassDef* coclass_ = nullptr;
  std::vector<MethodBinding> bindings_;      // by function, for an interface
  std::vector<Held<TypeInfo>> implemented_;  // for a coclass
};

}  // namespace dax::automation
