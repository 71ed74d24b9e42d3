/*
 * Opens a server library and hands out its entry points as a table of function pointers. Load
 * resolves the path, loads the file and fills the table by symbol name. ServingObject starts from
 * a live object instead: it finds the library that holds the object's function table and passes
 * that path to Load. On failure both return null and leave the reason in error.
 */
#include "daxcli/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

namespace dax::cli {
namespace {

class PosixLibrary : public ServerLibrary {
 public:
  PosixLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  // The library stays loaded until the process ends: objects and the trace
  // sink may still point into it while the program winds down.
  ~PosixLibrary() override = default;

  const std::string& Path() const override { return path_; }
  const ServerFunctions& Functions() const override { return functions_; }

  template <class F>
  void Bind(F& slot, const char* name) {
    // dlsym gives null for a symbol the library does not export, so a slot can be null and has to
    // be tested before it is called.
    slot = reinterpret_cast<F>(::dlsym(handle_, name));
  }

  ServerFunctions functions_;

 private:
  void* handle_;
  std::string path_;
};

}  // namespace

std::unique_ptr<ServerLibrary> ServerLibrary::Load(const std::string& path, std::string& error) {
  char full[PATH_MAX];
  if (::realpath(path.c_str(), full) == nullptr) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols out of the lookups of others.
  void* handle = ::dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message as it returns it, so it is read once and kept.
    const char* why = ::dlerror();
    error = why != nullptr ? why : path + ": cannot be loaded";
    return nullptr;
  }
  auto library = std::make_unique<PosixLibrary>(handle, full);
  ServerFunctions& f = library->functions_;
  library->Bind(f.DllGetClassObject, "DllGetClassObject");
  library->Bind(f.DllRegisterServer, "DllRegisterServer");
  library->Bind(f.DllUnregisterServer, "DllUnregisterServer");
  library->Bind(f.SysAllocStringLen, "SysAllocStringLen");
  library->Bind(f.SysFreeString, "SysFreeString");
  library->Bind(f.SysStringLen, "SysStringLen");
  library->Bind(f.VariantClear, "VariantClear");
  library->Bind(f.GetErrorInfo, "GetErrorInfo");
  library->Bind(f.SetTraceSink, "DaxSetTraceSink");
  library->Bind(f.SetTcpTimeouts, "DaxSetTcpTimeouts");
  library->Bind(f.SetTraceFile, "DaxSetTraceFile");
  return library;
}

std::unique_ptr<ServerLibrary> ServerLibrary::ServingObject(IUnknown* object, std::string& error) {
  // The object's first word points at its function table, inside the library.
  Dl_info info{};
  void* table = *reinterpret_cast<void**>(object);
  // A name without a leading slash is refused, since realpath would resolve it against the current
  // directory.
  if (::dladdr(table, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] != '/') {
    error = "the library that made the object cannot be found";
    return nullptr;
  }
  return Load(info.dli_fname, error);
}

}  // namespace dax::cli
