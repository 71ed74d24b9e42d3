/*
 * Writes creation errors to standard error and flushes them at once.
 */
#include <cstdio>

#include "server/platform.h"

namespace dax::server::platform {

void ShowCreationError(const char* message) {
  std::fprintf(stderr, "DAX Error: %s\n", message);
  std::fflush(stderr);
}

}  // namespace dax::server::platform
