// Finds the server of "DraveltAX.Func" and creates the object, as a script
// host's CreateObject does.
#pragma once

#include <memory>
#include <string>

#include "daxcli/library.h"

namespace dax::cli {

struct CreatedObject {
  std::unique_ptr<ServerLibrary> library;
  IDispatch* object = nullptr;  // one reference, for the caller
};

// The registered server first; when the class is not registered, the library
// daxcli was built with. On failure object is null and error says why.
CreatedObject CreateFuncObject(std::string& error);

}  // namespace dax::cli
