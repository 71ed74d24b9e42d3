// How many requests may wait for their jobs at once. A waiting request holds
// one of the server's threads: without a cap, tills waiting on a register
// that never answers would take every thread from the registers that do.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace dax::service {

class WaitGate {
 public:
  // per_register: waiters on one register; in_all: on every register together.
  WaitGate(int per_register, int in_all) : per_register_(per_register), in_all_(in_all) {}

  // A place among the waiters, given back when it goes; an empty one when
  // the register's or the service's places are taken.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : gate_(other.gate_), name_(std::move(other.name_)) {
      other.gate_ = nullptr;
    }
    Pass& operator=(Pass&& other) noexcept;
    ~Pass() { Leave(); }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class WaitGate;
    Pass(WaitGate* gate, std::string name) : gate_(gate), name_(std::move(name)) {}
    void Leave();
    WaitGate* gate_ = nullptr;
    std::string name_;
  };

  Pass Enter(const std::string& register_name);

 private:
  const int per_register_;
  const int in_all_;
  std::mutex mutex_;
  int waiting_ = 0;
  std::map<std::string, int> by_register_;
};

}  // namespace dax::service
