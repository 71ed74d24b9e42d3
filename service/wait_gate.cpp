/*
 * Counts waiters per register and in all under one mutex; Enter takes a place in both counts and
 * Leave gives it back once, so the gate must outlive its passes.
 */
#include "wait_gate.h"

namespace dax::service {

WaitGate::Pass& WaitGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    Leave();
    gate_ = other.gate_;
    name_ = std::move(other.name_);
    other.gate_ = nullptr;
  }
  return *this;
}

void WaitGate::Pass::Leave() {
  if (gate_ == nullptr) return;
  std::lock_guard lock(gate_->mutex_);
  --gate_->waiting_;
  if (--gate_->by_register_[name_] == 0) gate_->by_register_.erase(name_);
  gate_ = nullptr;
}

WaitGate::Pass WaitGate::Enter(const std::string& register_name) {
  std::lock_guard lock(mutex_);
  int& mine = by_register_[register_name];
  if (mine >= per_register_ || waiting_ >= in_all_) {
    // The lookup above inserted a zero entry; without this, refused names would pile up in the
    // map.
    if (mine == 0) by_register_.erase(register_name);
    return {};
  }
  ++mine;
  ++waiting_;
  return Pass(this, register_name);
}

}  // namespace dax::service
