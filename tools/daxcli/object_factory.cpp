#include "daxcli/object_factory.h"

#include <vector>

#include "daxcli/dispatch_host.h"
#include "daxcli/output.h"
#include "daxcli/server_location.h"

namespace dax::cli {

CreatedObject CreateFuncObject(std::string& error) {
  std::vector<std::string> candidates;
  std::string registry_note;
  if (std::optional<std::string> registered = RegisteredServerPath(registry_note)) {
    candidates.push_back(*registered);
  }
  for (std::string& path : BuiltWithServerPaths()) candidates.push_back(std::move(path));

  std::string reasons = registry_note;
  for (const std::string& path : candidates) {
    std::string why;
    std::unique_ptr<ServerLibrary> library = ServerLibrary::Load(path, why);
    if (!library) {
      reasons += (reasons.empty() ? "" : "; ") + why;
      continue;
    }
    HRESULT hr = S_OK;
    IDispatch* object = CreateFromLibrary(library->Functions(), hr);
    if (object == nullptr) {
      reasons += (reasons.empty() ? "" : "; ") + library->Path() + ": " + HresultName(hr);
      continue;
    }
    return {std::move(library), object};
  }
  error = reasons.empty() ? "no server library found" : reasons;
  return {};
}

}  // namespace dax::cli
