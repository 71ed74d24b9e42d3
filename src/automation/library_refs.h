// References on objects whose code lives in this library. A client's
// reference keeps the library in use (DllCanUnloadNow); the library's own
// holds on the objects it keeps for itself do not, or it could never be
// unloaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "automation/automation_types.h"
#include "automation/com_ptr.h"

namespace dax::automation {

// True while a client holds a reference on any counted object.
bool ClientReferencesHeld();

namespace detail {
void CountClientHolder(bool first_taken);
}  // namespace detail

// The two counts of one object, in one word so that both change together.
// It starts with the one client reference a creating call hands out.
class LibraryRefCount {
 public:
  LibraryRefCount() { detail::CountClientHolder(true); }
  LibraryRefCount(const LibraryRefCount&) = delete;
  LibraryRefCount& operator=(const LibraryRefCount&) = delete;

  ULONG AddRef() {
    const uint64_t before = counts_.fetch_add(kClient);
    if ((before >> 32) == 0) detail::CountClientHolder(true);
    return static_cast<ULONG>((before >> 32) + 1);
  }
  // The client references left; *gone when no reference of any kind is.
  ULONG Release(bool* gone) {
    const uint64_t after = counts_.fetch_sub(kClient) - kClient;
    const ULONG left = static_cast<ULONG>(after >> 32);
    if (left == 0) detail::CountClientHolder(false);
    *gone = after == 0;
    return left;
  }
  void Hold() { counts_.fetch_add(1); }
  // True when no reference of any kind is left.
  bool Unhold() { return counts_.fetch_sub(1) == 1; }

 private:
  static constexpr uint64_t kClient = uint64_t{1} << 32;
  std::atomic<uint64_t> counts_{kClient};
};

// The library's own hold on a counted object; T has Hold() and Unhold(),
// which destroys it when nothing else holds it.
template <class T>
class Held {
 public:
  Held() = default;
  // Turns the reference p holds into a hold of the library's.
  explicit Held(ComPtr<T>&& p) : raw_(p.Get()) {
    if (raw_ != nullptr) raw_->Hold();
    p.Reset();
  }
  Held(const Held& other) : raw_(other.raw_) {
    if (raw_ != nullptr) raw_->Hold();
  }
  Held(Held&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Held& operator=(Held other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~Held() {
    if (raw_ != nullptr) raw_->Unhold();
  }

  T* Get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  T* raw_ = nullptr;
};

}  // namespace dax::automation
