/*
 * Creates the object through the automation client, then looks up the library that serves it, and
 * returns both or neither. The fallback path is the first of BuiltWithServerPaths, or
 * BuiltLibraryPath when that list is empty.
 */
#include "daxcli/object_factory.h"

#include "automation/error_info.h"
#include "automation/posix/client/create_object.h"
#include "daxcli/output.h"
#include "daxcli/server_location.h"
#include "platform/utf8.h"

namespace dax::cli {

CreatedObject CreateFuncObject(std::string& error) {
  const std::vector<std::string> built = BuiltWithServerPaths();
  const std::string fallback =
      built.empty() ? std::string(automation::BuiltLibraryPath()) : built.front();
  IDispatch* object = nullptr;
  const HRESULT hr = automation::CreateObjectWithFallback(
      u"DraveltAX.Func", IID_IDispatch, reinterpret_cast<void**>(&object), fallback);
  if (FAILED(hr) || object == nullptr) {
    error = HresultName(hr);
    // Taken right after the failure, and appended to the HRESULT's name.
    if (auto info = automation::TakeThreadErrorInfo()) {
      error += ": " + utf::Utf16ToUtf8(info->description);
    }
    return {};
  }
  // Strings, error objects and the trace must come from the very library
  // that made the object.
  std::unique_ptr<ServerLibrary> library = ServerLibrary::ServingObject(object, error);
  if (!library) {
    // Without its library the object is not handed out, so its one reference is given back here.
    object->Release();
    return {};
  }
  return {std::move(library), object};
}

}  // namespace dax::cli
