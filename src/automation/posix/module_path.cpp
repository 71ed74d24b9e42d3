#include "automation/posix/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

namespace dax::automation {

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    return {};
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    // The main program: the loader knows it only by the name it was started
    // with.
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  char* full = realpath(map->l_name, nullptr);
  if (full == nullptr) return map->l_name[0] == '/' ? std::string(map->l_name) : std::string();
  std::string path(full);
  free(full);
  return path;
}

}  // namespace dax::automation
