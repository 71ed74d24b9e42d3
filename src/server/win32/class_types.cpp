/*
 * Loads the type library from a file through OLE and keeps what the factory and registration need
 * from it. The constructor goes from the library to the coclass, then to its default interface and
 * that interface's vtable side, copying names and attributes on the way. The object owns one
 * reference on each of the three type library interfaces, and the destructor gives them back.
 */
#include "server/win32/class_types.h"

#include <cstdio>

#include "server/win32/ifunc.h"

namespace dax::server {
namespace {

// Takes ownership of the BSTR and frees it. Null gives an empty string, and SysFreeString accepts
// null.
std::wstring Take(BSTR text) {
  std::wstring out = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return out;
}

// The type information of the class's default interface, as the class
// names it.
ITypeInfo* DefaultInterface(ITypeInfo* class_info, UINT implemented) {
  for (UINT i = 0; i < implemented; ++i) {
    INT flags = 0;
    HREFTYPE ref = 0;
    // Source interfaces are skipped because the class calls them rather than implements them. An
    // entry that cannot be read is passed over, not treated as an error.
    if (FAILED(class_info->GetImplTypeFlags(i, &flags)) || (flags & IMPLTYPEFLAG_FDEFAULT) == 0 ||
        (flags & IMPLTYPEFLAG_FSOURCE) != 0 || FAILED(class_info->GetRefTypeOfImplType(i, &ref)))
      continue;
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(class_info->GetRefTypeInfo(ref, &info))) return info;
  }
  return nullptr;
}

// The vtable side of a dual interface: its own type information when it is
// one, the interface behind it when it is the dispatch side.
ITypeInfo* VtableSide(ITypeInfo* info) {
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return nullptr;
  // The attributes belong to the type information, so the values are copied out before they are
  // released.
  const TYPEKIND kind = attributes->typekind;
  const bool dual = (attributes->wTypeFlags & TYPEFLAG_FDUAL) != 0;
  info->ReleaseTypeAttr(attributes);
  if (kind == TKIND_INTERFACE && dual) {
    // Both successful paths return a reference the caller owns, so the caller can release info
    // independently.
    info->AddRef();
    return info;
  }
  if (kind != TKIND_DISPATCH || !dual) return nullptr;
  HREFTYPE ref = 0;
  ITypeInfo* vtable = nullptr;
  // For a dual dispatch interface, index -1 asks for the matching vtable interface.
  if (FAILED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) ||
      FAILED(info->GetRefTypeInfo(ref, &vtable)))
    return nullptr;
  return vtable;
}

}  // namespace

ClassTypes::ClassTypes(const std::wstring& library_path) {
  if (FAILED(LoadTypeLib(library_path.c_str(), &library_))) RaiseTypeInfoError(kTypeInfoMissing);
  try {
    TLIBATTR* attributes = nullptr;
    if (FAILED(library_->GetLibAttr(&attributes))) RaiseTypeInfoError(kTypeInfoIncorrect);
    library_attributes_ = *attributes;
    library_->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    if (SUCCEEDED(library_->GetDocumentation(-1, &name, nullptr, nullptr, nullptr)))
      library_name_ = Take(name);

    if (FAILED(library_->GetTypeInfoOfGuid(CLSID_Func, &class_info_)))
      RaiseTypeInfoError(kTypeInfoMissing);
    TYPEATTR* type = nullptr;
    if (FAILED(class_info_->GetTypeAttr(&type))) RaiseTypeInfoError(kTypeInfoIncorrect);
    const bool coclass = type->typekind == TKIND_COCLASS;
    const UINT implemented = type->cImplTypes;
    class_info_->ReleaseTypeAttr(type);
    if (!coclass) RaiseTypeInfoError(kTypeInfoIncorrect);
    BSTR doc = nullptr;
    name = nullptr;
    if (SUCCEEDED(class_info_->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr))) {
      class_name_ = Take(name);
      description_ = Take(doc);
    }

    ITypeInfo* default_interface = DefaultInterface(class_info_, implemented);
    if (default_interface == nullptr) RaiseTypeInfoError(kDispatchMissing);
    interface_info_ = VtableSide(default_interface);
    default_interface->Release();
    if (interface_info_ == nullptr) RaiseTypeInfoError(kDispatchMissing);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the references are released here.
    // interface_info_ needs no release: the only throw after its assignment happens when it is
    // null.
    if (class_info_ != nullptr) class_info_->Release();
    library_->Release();
    throw;
  }
}

ClassTypes::~ClassTypes() {
  // Needs no null checks, since only a fully constructed object gets here and it holds all three.
  interface_info_->Release();
  class_info_->Release();
  library_->Release();
}

}  // namespace dax::server
