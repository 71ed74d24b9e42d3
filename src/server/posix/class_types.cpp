/*
 * Builds the server's type information from the type library embedded in a library file. The file
 * path version reads the resource section and passes its bytes to the decoding version, which
 * finds the coclass, checks its default interface and creates the objects for both. Each failed
 * check throws TypeInfoError, so no partly filled result reaches the caller.
 */
#include "server/posix/class_types.h"

#include <cstdio>

#include "automation/guid_text.h"
#include "automation/guids.h"
#include "automation/ifunc_binding.h"
#include "automation/interfaces.h"
#include "automation/posix/elf_section.h"

namespace dax::server {
ClassTypes LoadClassTypes(std::span<const uint8_t> resource) {
  std::optional<automation::TypeLibraryDef> decoded = automation::DecodeTypeLibrary(resource);
  if (!decoded) RaiseTypeInfoError(kTypeInfoIncorrect);
  ClassTypes types;
  types.library = std::make_shared<const automation::TypeLibraryDef>(std::move(*decoded));
  types.coclass = types.library->FindCoclass(CLSID_Func);
  if (types.coclass == nullptr) RaiseTypeInfoError(kTypeInfoMissing);
  const automation::ImplDef* default_interface = types.coclass->DefaultInterface();
  if (default_interface == nullptr) RaiseTypeInfoError(kTypeInfoIncorrect);
  const automation::InterfaceDef* def = types.library->FindInterface(default_interface->iid);
  // The default interface must be IFunc itself, because the bindings passed below are made for
  // IFunc's methods.
  if (def == nullptr || !(def->flags & TYPEFLAG_FDISPATCHABLE) || !(def->iid == IID_IFunc))
    RaiseTypeInfoError(kDispatchMissing);
  types.interface_info = automation::Held<automation::TypeInfo>(
      automation::TypeInfo::ForInterface(types.library, *def, automation::IFuncBindings()));
  if (!types.interface_info) RaiseTypeInfoError(kTypeInfoIncorrect);
  // One entry for each interface of the coclass, in its order: the default shares the object built
  // above, the others hold an empty pointer. If the second of two is the default, the list is
  // {empty, interface_info}.
  std::vector<automation::ComPtr<automation::TypeInfo>> implemented;
  for (const automation::ImplDef& impl : types.coclass->interfaces)
    implemented.push_back(
        &impl == default_interface
            ? automation::ComPtr<automation::TypeInfo>::Share(types.interface_info.Get())
            : automation::ComPtr<automation::TypeInfo>());
  types.class_info = automation::Held<automation::TypeInfo>(
      automation::TypeInfo::ForCoclass(types.library, *types.coclass, std::move(implemented)));
  return types;
}

ClassTypes LoadClassTypesFromFile(const std::string& path) {
  automation::SectionRead section =
      automation::ReadElfSection(path, automation::kTypeLibrarySection);
  if (section.status == automation::SectionStatus::kDamaged) RaiseTypeInfoError(kTypeInfoIncorrect);
  // A damaged section counts as incorrect; whatever else prevents finding it counts as missing.
  if (section.status != automation::SectionStatus::kFound) RaiseTypeInfoError(kTypeInfoMissing);
  return LoadClassTypes(section.bytes);
}

}  // namespace dax::server
