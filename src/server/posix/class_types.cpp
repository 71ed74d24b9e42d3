#include "server/posix/class_types.h"

#include <cstdio>

#include "automation/guid_text.h"
#include "automation/guids.h"
#include "automation/ifunc_binding.h"
#include "automation/interfaces.h"
#include "automation/posix/elf_section.h"

namespace dax::server {
namespace {

[[noreturn]] void Fail(const char* format) {
  char message[160];
  std::snprintf(message, sizeof message, format, kImplementationClass);
  throw TypeInfoError(message);
}

}  // namespace

ClassTypes LoadClassTypes(std::span<const uint8_t> resource) {
  std::optional<automation::TypeLibraryDef> decoded = automation::DecodeTypeLibrary(resource);
  if (!decoded) Fail("Incorrect type information for class %s");
  ClassTypes types;
  types.library = std::make_shared<const automation::TypeLibraryDef>(std::move(*decoded));
  types.coclass = types.library->FindCoclass(CLSID_Func);
  if (types.coclass == nullptr) Fail("Type information missing for class %s");
  const automation::ImplDef* default_interface = types.coclass->DefaultInterface();
  if (default_interface == nullptr) Fail("Incorrect type information for class %s");
  const automation::InterfaceDef* def = types.library->FindInterface(default_interface->iid);
  if (def == nullptr || !(def->flags & TYPEFLAG_FDISPATCHABLE) || !(def->iid == IID_IFunc))
    Fail("Dispatch interface missing from class %s");
  types.interface_info = automation::Held<automation::TypeInfo>(
      automation::TypeInfo::ForInterface(types.library, *def, automation::IFuncBindings()));
  if (!types.interface_info) Fail("Incorrect type information for class %s");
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
  if (section.status == automation::SectionStatus::kDamaged)
    Fail("Incorrect type information for class %s");
  if (section.status != automation::SectionStatus::kFound)
    Fail("Type information missing for class %s");
  return LoadClassTypes(section.bytes);
}

}  // namespace dax::server
