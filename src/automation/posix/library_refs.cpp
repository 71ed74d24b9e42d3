#include "automation/library_refs.h"

namespace dax::automation {
namespace {

// Objects that at least one client reference holds.
std::atomic<long> client_held{0};

}  // namespace

namespace detail {
void CountClientHolder(bool first_taken) {
  if (first_taken)
    ++client_held;
  else
    --client_held;
}
}  // namespace detail

bool ClientReferencesHeld() {
  return client_held.load() != 0;
}

}  // namespace dax::automation
