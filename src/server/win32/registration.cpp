#include "server/win32/registration.h"

#include <stdexcept>
#include <vector>

#include "server/win32/ifunc.h"

namespace dax::server {
namespace {

constexpr char kKeyError[] = "Error creating system registry entry";

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
  return text;
}

std::wstring VersionText(WORD major, WORD minor) {
  wchar_t text[16] = {};
  wsprintfW(text, L"%d.%d", major, minor);
  return text;
}

// HKEY_CLASSES_ROOT\key with its default value.
void SetKey(const std::wstring& key, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error(kKeyError);
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LONG rc = RegSetValueExW(handle, nullptr, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) throw std::runtime_error(kKeyError);
}

struct Keys {
  std::wstring clsid;
  std::wstring prog_id;
};

Keys KeysOf(const ClassTypes& types) {
  return Keys{L"CLSID\\" + GuidText(CLSID_Func), types.prog_id()};
}

using UnRegisterTypeLibFunction = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

}  // namespace

HRESULT RegisterServer(const ClassTypes& types, const std::wstring& library_path,
                       std::string* message) {
  try {
    std::wstring path = library_path;
    const HRESULT hr = RegisterTypeLib(types.library(), path.data(), path.data());
    if (FAILED(hr)) throw std::runtime_error("The type library could not be registered");
    const Keys keys = KeysOf(types);
    const TLIBATTR& lib = types.library_attributes();
    SetKey(keys.clsid, types.description());
    SetKey(keys.clsid + L"\\InprocServer32", library_path);
    SetKey(keys.prog_id, types.description());
    SetKey(keys.prog_id + L"\\Clsid", GuidText(CLSID_Func));
    SetKey(keys.clsid + L"\\ProgID", keys.prog_id);
    SetKey(keys.clsid + L"\\Version", VersionText(lib.wMajorVerNum, lib.wMinorVerNum));
    SetKey(keys.clsid + L"\\TypeLib", GuidText(lib.guid));
    return S_OK;
  } catch (const std::exception& e) {
    if (message != nullptr) *message = e.what();
    return E_FAIL;
  }
}

HRESULT UnregisterServer(const ClassTypes& types) {
  // Looked up at run time: older systems' OLE Automation lacks it.
  const HMODULE automation = GetModuleHandleW(L"oleaut32.dll");
  const auto unregister = automation == nullptr
                              ? nullptr
                              : reinterpret_cast<UnRegisterTypeLibFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(automation, "UnRegisterTypeLib")));
  const TLIBATTR& lib = types.library_attributes();
  if (unregister != nullptr)
    unregister(lib.guid, lib.wMajorVerNum, lib.wMinorVerNum, lib.lcid, lib.syskind);
  const Keys keys = KeysOf(types);
  const std::vector<std::wstring> order{keys.clsid + L"\\TypeLib",
                                        keys.clsid + L"\\Version",
                                        keys.clsid + L"\\ProgID",
                                        keys.prog_id + L"\\Clsid",
                                        keys.prog_id,
                                        keys.clsid + L"\\InprocServer32",
                                        keys.clsid};
  for (const std::wstring& key : order) RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
  return S_OK;
}

}  // namespace dax::server
