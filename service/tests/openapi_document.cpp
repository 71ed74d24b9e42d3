// Prints daxd's OpenAPI description, for the check that validates it.
#include <cstdio>

#include "http_api.h"

int main() {
  std::puts(dax::service::OpenApiDocument().dump(2).c_str());
  return 0;
}
