/*
 * Builds the process-wide lock on first use; C++ makes that initialization thread-safe.
 */
#include "automation/apartment.h"

namespace dax::automation {

std::recursive_mutex& ApartmentMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace dax::automation
