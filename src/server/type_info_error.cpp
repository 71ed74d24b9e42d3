/*
 * Puts the class name into an error format and throws the result.
 */
#include "server/type_info_error.h"

#include <cstdio>

namespace dax::server {

void RaiseTypeInfoError(const char* format) {
  char text[160];
  std::snprintf(text, sizeof text, format, kImplementationClass);
  throw TypeInfoError(text);
}

}  // namespace dax::server
