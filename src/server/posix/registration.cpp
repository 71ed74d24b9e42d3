/*
 * Writes and removes the registry keys that describe the type library, its interface and the
 * class. Both directions derive their key names from the same ClassTypes through KeysOf and
 * ProgId, so what one registers the other can find again. Each makes its changes inside a single
 * registry Update call, and turns failures into E_FAIL with a text for the caller.
 */
#include "server/posix/registration.h"

#include <cstdio>
#include <vector>

#include "automation/guid_text.h"
#include "server/class_keys.h"

namespace dax::server {
namespace {

using automation::GuidText;
using automation::RegistryTree;

// The platform's key under a type library version, where Windows has win32.
constexpr char kPlatformKey[] = "linux";

struct Keys {
  std::string typelib_version;  // TypeLib\{library id}\1.0
  std::string typelib;          // TypeLib\{library id}
  std::string interface_key;    // Interface\{interface id}
};

Keys KeysOf(const ClassTypes& types) {
  const automation::TypeLibraryDef& lib = *types.library;
  Keys keys;
  keys.typelib = "TypeLib\\" + GuidText(lib.libid);
  keys.typelib_version = keys.typelib + "\\" + VersionText(lib.major, lib.minor);
  keys.interface_key = "Interface\\" + GuidText(types.interface_info->Interface()->iid);
  return keys;
}

// Lower-case hexadecimal without prefix or padding: 1033 becomes "409" and 0 becomes "0".
std::string LcidText(LCID lcid) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(lcid));
  return text;
}

}  // namespace

std::string ProgId(const ClassTypes& types) {
  return types.library->name + "." + types.coclass->name;
}

HRESULT RegisterServer(automation::RegistryFile& registry, const ClassTypes& types,
                       const std::string& library_path, std::string* message) {
  const automation::TypeLibraryDef& lib = *types.library;
  const Keys keys = KeysOf(types);
  const std::string description = types.coclass->doc;
  const std::string version = VersionText(lib.major, lib.minor);
  const std::string lib_id = GuidText(lib.libid);
  const std::string class_id = GuidText(types.coclass->clsid);
  const std::string prog_id = ProgId(types);
  // The order matters: key.value selects from this list when the class keys are written below.
  const ClassValues<std::string> values{description, library_path, prog_id,
                                        class_id,    version,      lib_id};
  bool created = true;
  std::string reason;
  const HRESULT hr = registry.Update(
      [&](RegistryTree& tree) {
        const auto set = [&](const std::string& key, const std::string& value,
                             const std::string& name = {}) {
          // The first failed write clears created, and the later calls then do nothing.
          if (created && !tree.SetValue(key, name, value)) created = false;
        };
        // The type library, with the file as its path and its help directory.
        set(keys.typelib_version, lib.doc);
        set(keys.typelib_version + "\\FLAGS", "0");
        set(keys.typelib_version + "\\" + LcidText(lib.lcid) + "\\" + kPlatformKey, library_path);
        set(keys.typelib_version + "\\HELPDIR", library_path);
        set(keys.interface_key, types.interface_info->Interface()->name);
        set(keys.interface_key + "\\TypeLib", lib_id);
        set(keys.interface_key + "\\TypeLib", version, "Version");
        // The class; no ThreadingModel value.
        for (const ClassKey& key : ClassKeys(class_id, prog_id)) set(key.path, values[key.value]);
        // The keys written before a failure stay.
        return true;
      },
      &reason);
  if (FAILED(hr)) {
    if (message != nullptr) *message = reason;
    return E_FAIL;
  }
  // The callback returns true even after a failed write, so Update's result does not show it;
  // created carries that failure out of the callback.
  if (!created) {
    if (message != nullptr) *message = "Error creating system registry entry";
    return E_FAIL;
  }
  return S_OK;
}

HRESULT UnregisterServer(automation::RegistryFile& registry, const ClassTypes& types,
                         std::string* message) {
  const Keys keys = KeysOf(types);
  const std::string platform = keys.typelib_version + "\\" + LcidText(types.library->lcid);
  // The type library's keys, deepest first, then the class's.
  std::vector<std::string> order{keys.interface_key + "\\TypeLib",
                                 keys.interface_key,
                                 platform + "\\" + kPlatformKey,
                                 platform,
                                 keys.typelib_version + "\\FLAGS",
                                 keys.typelib_version + "\\HELPDIR",
                                 keys.typelib_version,
                                 keys.typelib};
  for (std::string& key : ClassKeysToDelete(GuidText(types.coclass->clsid), ProgId(types)))
    order.push_back(std::move(key));
  std::string reason;
  const HRESULT hr = registry.Update(
      [&](RegistryTree& tree) {
        bool changed = false;
        // DeleteKey stands on the left of the || so that it runs for every key. With the operands
        // swapped, the first successful deletion would short-circuit the rest.
        for (const std::string& key : order) changed = tree.DeleteKey(key) || changed;
        return changed;
      },
      &reason);
  // Missing keys do not lead here; only a failed Update does, and its own code is replaced by
  // E_FAIL.
  if (FAILED(hr)) {
    if (message != nullptr) *message = reason;
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace dax::server
