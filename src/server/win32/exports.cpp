// The library's four entry points and the server behind them: the driver
// state first, then the factory with the type information read from the
// library file itself. The server is set up on the first call rather than
// in DllMain, where loading the type library is not safe.
#include "server/win32/exports.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "automation/error_info.h"
#include "core/driver_state.h"
#include "server/class_factory.h"
#include "server/win32/class_types.h"
#include "server/win32/ifunc.h"
#include "server/win32/registration.h"

namespace dax::server {
namespace {

std::wstring ModulePath() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ModulePath), &module);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class Server {
 public:
  Server() {
    Driver();
    path_ = ModulePath();
    try {
      types_ = std::make_unique<ClassTypes>(path_);
      factory_ = new ClassFactory(*types_);
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
  }
  ~Server() {
    if (factory_ != nullptr) factory_->Release();
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::wstring& path() const { return path_; }
  const ClassTypes* types() const { return types_.get(); }
  ClassFactory* factory() const { return factory_; }
  const std::string& failure() const { return failure_; }

 private:
  std::wstring path_;
  std::unique_ptr<ClassTypes> types_;
  ClassFactory* factory_ = nullptr;
  std::string failure_;
};

Server& TheServer() {
  static Server server;
  return server;
}

// Leaves the reason where GetErrorInfo finds it.
HRESULT Failed(HRESULT hr, const std::string& reason) {
  return automation::ReportFuncError(hr, reason);
}

}  // namespace
}  // namespace dax::server

using dax::server::TheServer;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Func)) return CLASS_E_CLASSNOTAVAILABLE;
  dax::server::ClassFactory* factory = TheServer().factory();
  if (factory == nullptr)
    return dax::server::Failed(CLASS_E_CLASSNOTAVAILABLE, TheServer().failure());
  return factory->QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() {
  return dax::server::ServerInUse() ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() {
  const auto& server = TheServer();
  if (server.types() == nullptr) return dax::server::Failed(E_FAIL, server.failure());
  std::string message;
  const HRESULT hr = dax::server::RegisterServer(*server.types(), server.path(), &message);
  return FAILED(hr) ? dax::server::Failed(hr, message) : hr;
}

STDAPI DllUnregisterServer() {
  const auto& server = TheServer();
  if (server.types() == nullptr) return dax::server::Failed(E_FAIL, server.failure());
  return dax::server::UnregisterServer(*server.types());
}
