// The library's four entry points, and the server set up at load: the
// driver state first, then the factory with the type information read from
// the library file itself.
#include <cstdio>
#include <optional>
#include <string>

#include "automation/com_ptr.h"
#include "automation/error_info.h"
#include "automation/guid_text.h"
#include "automation/posix/module_path.h"
#include "automation/posix/registry.h"
#include "core/driver_state.h"
#include "platform/code_pages.h"
#include "server/class_factory.h"
#include "server/draveltax.h"
#include "server/posix/registration.h"

namespace dax::server {
namespace {

class Server {
 public:
  Server() {
    Driver();
    // The address of a function inside this library identifies the module, so the path is the
    // library's and not that of the program loading it.
    path_ = automation::ModulePathOf(reinterpret_cast<const void*>(&DllGetClassObject));
    try {
      types_ = LoadClassTypesFromFile(path_);
      factory_ = automation::ComPtr<ClassFactory>::Adopt(new ClassFactory(*types_));
    } catch (const std::exception& e) {
      // The exception stops here because this runs during loading. The text is kept so that later
      // entry point calls can report it.
      failure_ = e.what();
      std::fprintf(stderr, "DAX Error: %s\n", failure_.c_str());
    }
  }

  const std::string& path() const { return path_; }
  const std::optional<ClassTypes>& types() const { return types_; }
  ClassFactory* factory() const { return factory_.Get(); }
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::optional<ClassTypes> types_;
  // Declared after types_, so it is destroyed first, while the type information it was built from
  // still exists.
  automation::ComPtr<ClassFactory> factory_;
  std::string failure_;
};

Server& TheServer() {
  // Constructed once, on the first call, which the initializer of loaded_server makes at load
  // time; later calls return the same object.
  static Server server;
  return server;
}

// Set up while the library is being loaded, before dlopen returns.
[[maybe_unused]] const Server& loaded_server = TheServer();

// Leaves the reason where GetErrorInfo finds it.
HRESULT Failed(HRESULT hr, const std::string& reason) {
  return automation::ReportFuncError(hr, reason);
}

}  // namespace
}  // namespace dax::server

using dax::server::TheServer;

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // A foreign class id gets the bare code. The same code for CLSID_Func, when the factory is
  // absent, comes with the stored failure text.
  if (!(clsid == CLSID_Func)) return CLASS_E_CLASSNOTAVAILABLE;
  dax::server::ClassFactory* factory = TheServer().factory();
  if (factory == nullptr)
    return dax::server::Failed(CLASS_E_CLASSNOTAVAILABLE, TheServer().failure());
  return factory->QueryInterface(riid, object);
}

HRESULT DllCanUnloadNow(void) {
  return dax::server::ServerInUse() ? S_FALSE : S_OK;
}

HRESULT DllRegisterServer(void) {
  const auto& server = TheServer();
  // Registration needs the type information but not the factory, so only types() is tested.
  if (!server.types()) return dax::server::Failed(E_FAIL, server.failure());
  dax::automation::RegistryFile registry(dax::automation::RegistryPath());
  std::string message;
  const HRESULT hr =
      dax::server::RegisterServer(registry, *server.types(), server.path(), &message);
  return FAILED(hr) ? dax::server::Failed(hr, message) : hr;
}

HRESULT DllUnregisterServer(void) {
  const auto& server = TheServer();
  // Unregistering needs the type information too, since the key names are built from its ids and
  // names.
  if (!server.types()) return dax::server::Failed(E_FAIL, server.failure());
  dax::automation::RegistryFile registry(dax::automation::RegistryPath());
  std::string message;
  const HRESULT hr = dax::server::UnregisterServer(registry, *server.types(), &message);
  return FAILED(hr) ? dax::server::Failed(hr, message) : hr;
}

}  // extern "C"
