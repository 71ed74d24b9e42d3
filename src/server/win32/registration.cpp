/*
 * Writes and removes the registry entries through which COM finds the class. Registration hands
 * the type library to the system first, then creates each class key with one of six prepared
 * texts; SetKey signals failure by throwing, and RegisterServer turns that into E_FAIL and a
 * message. Removal works from the same class identifier and ProgID, and returns S_OK whatever the
 * single steps return.
 */
#include "server/win32/registration.h"

#include <stdexcept>
#include <vector>

#include "server/class_keys.h"
#include "server/win32/ifunc.h"

namespace dax::server {
namespace {

constexpr char kKeyError[] = "Error creating system registry entry";

std::wstring GuidText(const GUID& guid) {
  // A GUID in braces takes 38 characters and its terminator one more, so 40 are enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
  return text;
}

// Registry texts: the key paths and GUIDs are ASCII.
std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

std::string Narrow(const std::wstring& ascii) {
  std::string text;
  for (const wchar_t c : ascii) text += static_cast<char>(c);
  return text;
}

// HKEY_CLASSES_ROOT\key with its default value.
void SetKey(const std::wstring& key, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error(kKeyError);
  // REG_SZ data is counted in bytes and includes the terminator: with a two-byte wchar_t, "ab"
  // gives (2 + 1) * 2 = 6.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LONG rc = RegSetValueExW(handle, nullptr, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  // Closed before the result is tested, so that the throw leaves no open handle.
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) throw std::runtime_error(kKeyError);
}

using UnRegisterTypeLibFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

}  // namespace

HRESULT RegisterServer(const ClassTypes& types, const std::wstring& library_path,
                       std::string* message) {
  try {
    std::wstring path = library_path;
    const HRESULT hr = RegisterTypeLib(types.library(), path.data(), path.data());
    if (FAILED(hr)) throw std::runtime_error("The type library could not be registered");
    const TLIBATTR& lib = types.library_attributes();
    const std::wstring class_id = GuidText(CLSID_Func);
    const ClassValues<std::wstring> values{types.description(),
                                           library_path,
                                           types.prog_id(),
                                           class_id,
                                           Wide(VersionText(lib.wMajorVerNum, lib.wMinorVerNum)),
                                           GuidText(lib.guid)};
    for (const ClassKey& key : ClassKeys(Narrow(class_id), Narrow(types.prog_id())))
      SetKey(Wide(key.path), values[key.value]);
    return S_OK;
  } catch (const std::exception& e) {
    if (message != nullptr) *message = e.what();
    return E_FAIL;
  }
}

HRESULT UnregisterServer(const ClassTypes& types) {
  // Looked up at run time: older systems' OLE Automation lacks it.
  const HMODULE automation = GetModuleHandleW(L"oleaut32.dll");
  // Null when the DLL is not loaded or does not export the function; the type library step is then
  // skipped and the keys are still deleted.
  const auto unregister = automation == nullptr
                              ? nullptr
                              : reinterpret_cast<UnRegisterTypeLibFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(automation, "UnRegisterTypeLib")));
  const TLIBATTR& lib = types.library_attributes();
  if (unregister != nullptr)
    unregister(lib.guid, lib.wMajorVerNum, lib.wMinorVerNum, lib.lcid, lib.syskind);
  // RegDeleteKeyW does not delete a key that has subkeys, so the list must name subkeys before
  // their parent.
  for (const std::string& key :
       ClassKeysToDelete(Narrow(GuidText(CLSID_Func)), Narrow(types.prog_id())))
    RegDeleteKeyW(HKEY_CLASSES_ROOT, Wide(key).c_str());
  return S_OK;
}

}  // namespace dax::server
