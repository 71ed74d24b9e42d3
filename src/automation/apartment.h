// Linux has no single-threaded apartment to bring calls to one thread, so
// every call across the dispatch boundary holds this one process-wide lock
// instead: the driver state sees one call at a time. Recursive, because
// Invoke calls through the object's own function table.
#pragma once

#include <mutex>

namespace dax::automation {

std::recursive_mutex& ApartmentMutex();

using ApartmentLock = std::lock_guard<std::recursive_mutex>;

}  // namespace dax::automation
