/*
 * Builds the one recursive mutex on first call, thread-safely.
 */
#include "core/driver_lock.h"

namespace dax {

std::recursive_mutex& DriverMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace dax
