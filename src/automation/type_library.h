// The type information of the library as data: built from the method list,
// written into the library file as a resource, read back by the class
// factory. GetIDsOfNames, Invoke, ITypeInfo and the IDL text all work from
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "automation/automation_types.h"

namespace dax::automation {

// Parameter types are VT_I4, VT_BSTR and VT_BYREF | VT_BSTR; retval types
// VT_I4, VT_BSTR and VT_CY.
struct ParamDef {
  std::string name;
  VARTYPE type = VT_EMPTY;
  uint16_t flags = 0;  // PARAMFLAG_FIN, PARAMFLAG_FOUT
  bool operator==(const ParamDef&) const = default;
};

struct FuncDef {
  std::string name;
  DISPID dispid = 0;
  uint16_t slot = 0;  // index in the function table, IUnknown's entries included
  VARTYPE retval = VT_EMPTY;
  std::vector<ParamDef> params;
  bool operator==(const FuncDef&) const = default;
};

struct InterfaceDef {
  GUID iid{};
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t flags = 0;  // TYPEFLAG_*
  std::string name;
  std::string doc;
  GUID base{};
  std::vector<FuncDef> funcs;

  const FuncDef* FindFunc(DISPID dispid) const;
};

struct ImplDef {
  GUID iid{};
  int32_t flags = 0;  // IMPLTYPEFLAG_*
};

struct CoclassDef {
  GUID clsid{};
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t flags = 0;  // TYPEFLAG_*
  std::string name;
  std::string doc;
  std::vector<ImplDef> interfaces;

  const ImplDef* DefaultInterface() const;
};

struct TypeLibraryDef {
  GUID libid{};
  uint16_t major = 0;
  uint16_t minor = 0;
  LCID lcid = 0;
  std::string name;
  std::string doc;
  std::vector<InterfaceDef> interfaces;
  std::vector<CoclassDef> coclasses;

  const InterfaceDef* FindInterface(const GUID& iid) const;
  const CoclassDef* FindCoclass(const GUID& clsid) const;
};

bool operator==(const InterfaceDef& a, const InterfaceDef& b);
bool operator==(const ImplDef& a, const ImplDef& b);
bool operator==(const CoclassDef& a, const CoclassDef& b);
bool operator==(const TypeLibraryDef& a, const TypeLibraryDef& b);

// The library DraveltAX 1.0 with IFunc and Func, from the method list.
const TypeLibraryDef& BuiltInTypeLibrary();

// The resource's binary form (little-endian, see the .cpp).
std::vector<uint8_t> EncodeTypeLibrary(const TypeLibraryDef& library);
// nullopt unless the bytes are exactly one well-formed library.
std::optional<TypeLibraryDef> DecodeTypeLibrary(std::span<const uint8_t> bytes);

// The name of the ELF section that carries the resource.
inline constexpr char kTypeLibrarySection[] = ".dax_typelib";

}  // namespace dax::automation
