// The in-process server as daxcli holds it: the loaded library and the
// functions a script host takes from it.
#pragma once

#include <memory>
#include <string>

#include "server/draveltax.h"
#include "core/trace.h"
#include "core/trace_file.h"

namespace dax::cli {

struct ServerFunctions {
  HRESULT (*DllGetClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*DllRegisterServer)() = nullptr;
  HRESULT (*DllUnregisterServer)() = nullptr;
  BSTR (*SysAllocStringLen)(const OLECHAR*, UINT) = nullptr;
  void (*SysFreeString)(BSTR) = nullptr;
  UINT (*SysStringLen)(BSTR) = nullptr;
  HRESULT (*VariantClear)(VARIANT*) = nullptr;
  HRESULT (*GetErrorInfo)(ULONG, IErrorInfo**) = nullptr;
  void (*SetTraceSink)(DaxTraceSink, void*) = nullptr;  // absent in a library without the trace
  int (*SetTcpTimeouts)(int, int) = nullptr;            // absent in an older library
  int (*SetTraceFile)(const char*, long long) = nullptr;  // absent likewise
};

class ServerLibrary {
 public:
  // Loads the library at path (made absolute first, so that the path the
  // library registers for itself is a full one). On failure returns null
  // and says why in error.
  static std::unique_ptr<ServerLibrary> Load(const std::string& path, std::string& error);
  // The already loaded library whose code serves the object.
  static std::unique_ptr<ServerLibrary> ServingObject(IUnknown* object, std::string& error);
  virtual ~ServerLibrary() = default;

  virtual const std::string& Path() const = 0;
  virtual const ServerFunctions& Functions() const = 0;
};

}  // namespace dax::cli
