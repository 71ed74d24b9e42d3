/*
 * Turns a class name or GUID text into a live object by loading the shared library that implements
 * it. CreateObject resolves the name to a CLSID, finds that class's library path in the registry,
 * and ends in CreateInstanceFromLibrary, which asks the library for a class factory.
 * CreateObjectWithFallback goes to a given library instead when the registry does not know the
 * class. Failures detected here also leave a description in the thread's error object.
 */
#include "automation/posix/client/create_object.h"

#include <dlfcn.h>

#include "automation/error_info.h"
#include "automation/guid_text.h"
#include "automation/guids.h"
#include "automation/posix/registry.h"
#include "platform/utf8.h"

namespace dax::automation {
namespace {

constexpr char16_t kSource[] = u"DraveltAX.Func";

using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);

// Returns hr unchanged so that a caller can record the reason and return in one statement.
HRESULT Fail(HRESULT hr, const std::string& reason) {
  ErrorInfo info;
  info.source = kSource;
  // Messages carry paths and system texts in UTF-8, whatever bytes those hold.
  info.description = utf::Utf8ToUtf16Lossy(reason);
  SetThreadErrorInfo(std::move(info));
  return hr;
}

// Without a registry path the tree stays empty and the call succeeds, so the later lookup reports
// an unregistered class, which still lets the fallback run.
HRESULT ReadRegistry(RegistryTree& tree) {
  std::string message;
  const std::string path = RegistryPath();
  if (path.empty()) return S_OK;  // nothing can be registered
  const HRESULT hr = RegistryFile(path).Read(tree, &message);
  return FAILED(hr) ? Fail(hr, message) : S_OK;
}

// Ignores case for a to z only, independent of the locale: "draveltax.FUNC" matches
// "DraveltAX.Func".
bool SameAscii(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != static_cast<unsigned char>(y)) return false;
  }
  return true;
}

}  // namespace

const char* BuiltLibraryPath() {
  return DAX_BUILT_LIBRARY;
}

HRESULT ClassIdFromName(std::u16string_view name, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  // Registry texts are UTF-8; names from clients are UTF-16.
  const std::string text = utf::Utf16ToUtf8(name);
  // GUID text is taken without looking at the registry, so an unregistered one is noticed only
  // when its library path is looked up.
  if (std::optional<GUID> id = ParseGuid(text)) {
    *clsid = *id;
    return S_OK;
  }
  RegistryTree tree;
  if (const HRESULT hr = ReadRegistry(tree); FAILED(hr)) return hr;
  // The name becomes part of a key path, so one that is no valid key is not looked up and counts
  // as unregistered.
  const std::optional<std::string> value =
      RegistryTree::ValidKey(text) ? tree.Value(text + "\\Clsid") : std::nullopt;
  const std::optional<GUID> id = value ? ParseGuid(*value) : std::nullopt;
  if (!id) return Fail(CO_E_CLASSSTRING, "The class " + text + " is not registered");
  *clsid = *id;
  return S_OK;
}

HRESULT CreateInstanceFromLibrary(const std::string& library_path, REFCLSID clsid, IUnknown* outer,
                                  REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Only a full path: a bare name would be searched for along the library
  // path, a relative one from the current directory.
  if (library_path.empty() || library_path.front() != '/')
    return Fail(CO_E_DLLNOTFOUND, "The library path " + library_path + " is not absolute");
  // Left loaded: objects it made may outlive this call.
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = dlerror();
    return Fail(CO_E_DLLNOTFOUND, why != nullptr ? why : "Cannot load " + library_path);
  }
  auto get_class_object = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
  if (get_class_object == nullptr)
    return Fail(CO_E_ERRORINDLL, library_path + " has no DllGetClassObject");
  IClassFactory* factory = nullptr;
  HRESULT hr = get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // The library's own result is passed on as it is, without going through Fail.
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  // The factory is needed only for this one creation, so its reference is dropped whether or not
  // that succeeded.
  factory->Release();
  return hr;
}

HRESULT CoCreateInstanceFromRegistry(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  RegistryTree tree;
  if (const HRESULT hr = ReadRegistry(tree); FAILED(hr)) return hr;
  const std::optional<std::string> path =
      tree.Value("CLSID\\" + GuidText(clsid) + "\\InprocServer32");
  if (!path || path->empty())
    return Fail(REGDB_E_CLASSNOTREG, "The class " + GuidText(clsid) + " is not registered");
  return CreateInstanceFromLibrary(*path, clsid, outer, iid, object);
}

HRESULT CreateObject(std::u16string_view name, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  CLSID clsid;
  if (const HRESULT hr = ClassIdFromName(name, &clsid); FAILED(hr)) return hr;
  return CoCreateInstanceFromRegistry(clsid, nullptr, iid, object);
}

HRESULT CreateObjectWithFallback(std::u16string_view name, REFIID iid, void** object,
                                 const std::string& fallback_library) {
  const HRESULT hr = CreateObject(name, iid, object);
  // Only an unregistered class leads to the fallback. If a registered library fails to load, say
  // with CO_E_DLLNOTFOUND, that error is returned and not hidden by another copy.
  if (hr != CO_E_CLASSSTRING && hr != REGDB_E_CLASSNOTREG) return hr;
  CLSID clsid;
  if (std::optional<GUID> id = ParseGuid(utf::Utf16ToUtf8(name)))
    clsid = *id;
  else if (SameAscii(name, "DraveltAX.Func"))
    clsid = CLSID_Func;
  else
    return hr;
  return CreateInstanceFromLibrary(fallback_library, clsid, nullptr, iid, object);
}

}  // namespace dax::automation
