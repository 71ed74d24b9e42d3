// The one process-wide lock over the driver state. Linux has no
// single-threaded apartment to bring calls to one thread, so every call
// across the dispatch boundary holds it; the C entry points outside IFunc
// hold it on both platforms, so they never race a method on another thread.
// Recursive, because Invoke calls through the object's own function table.
#pragma once

#include <mutex>

namespace dax {

std::recursive_mutex& DriverMutex();

using DriverLock = std::lock_guard<std::recursive_mutex>;

}  // namespace dax
