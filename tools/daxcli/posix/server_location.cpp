/*
 * Finds the program's directory through /proc and lists the readable library paths fixed at build
 * time, the installed one first. There is no registration to consult, so RegisteredServerPath
 * gives nothing and leaves its note untouched.
 */
#include "daxcli/server_location.h"

#include <unistd.h>

namespace dax::cli {

std::string ProgramDirectory() {
  char self[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string dir(self, static_cast<size_t>(n));
  // Erases after the last slash: /usr/bin/daxcli becomes /usr/bin/.
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

std::optional<std::string> RegisteredServerPath(std::string& /*note*/) {
  return std::nullopt;
}

std::vector<std::string> BuiltWithServerPaths() {
  std::vector<std::string> paths;
#ifdef DAX_INSTALLED_LIBRARY
  const std::string dir = ProgramDirectory();
  if (!dir.empty() && ::access((dir + DAX_INSTALLED_LIBRARY).c_str(), R_OK) == 0)
    paths.push_back(dir + DAX_INSTALLED_LIBRARY);
#endif
#ifdef DAX_BUILD_TREE_LIBRARY
  if (::access(DAX_BUILD_TREE_LIBRARY, R_OK) == 0) paths.push_back(DAX_BUILD_TREE_LIBRARY);
#endif
  return paths;
}

}  // namespace dax::cli
