// What the panel has seen happen, kept in memory with bounds: the tape as it
// printed, the exchange as the driver's trace shows it (password masked), the
// faults that fired. Each change gets a sequence number that the page's
// event streams wait on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/register.h"

namespace dax::emu {

class PanelLog {
 public:
  static constexpr size_t kMaxEvents = 2000;
  static constexpr size_t kMaxExchange = 300;
  static constexpr size_t kMaxFired = 300;
  static constexpr size_t kMaxTapeBytes = 1u << 20;
  static constexpr size_t kMaxTraceBytes = 1024;  // of one frame in the exchange log

  explicit PanelLog(Charset charset) : charset_(charset) {}

  struct Event {
    uint64_t seq = 0;
    std::string type;  // "tape", "exchange", "fault"
    nlohmann::json data;
  };

  // Observer calls: quick, under the register's lock.
  void Tape(std::string_view utf8);
  void Exchange(bool request, std::string_view bytes);
  void Fired(const Fault& fault, int code);
  void Changed();

  // Everything kept, for a page that starts listening.
  nlohmann::json Backlog(uint64_t& seq) const;
  // Events after seq; false when some of them are no longer kept.
  bool After(uint64_t seq, std::vector<Event>& out, uint64_t& last) const;
  nlohmann::json FiredList() const;
  // Waits until something happens after seq, the wait runs out or stop is set.
  void Wait(uint64_t seq, std::chrono::milliseconds wait, const std::atomic<bool>& stop);
  void WakeAll() { cv_.notify_all(); }

  // One line of the driver's trace for bytes seen on the wire; requests have
  // their password hidden.
  static std::string TraceLine(bool request, std::string_view bytes, Charset charset);

 private:
  void Push(std::string type, nlohmann::json data);  // under mu_

  const Charset charset_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t seq_ = 0;
  uint64_t dropped_ = 0;  // the newest event no longer kept
  std::deque<Event> events_;
  std::deque<nlohmann::json> exchange_;
  std::deque<nlohmann::json> fired_;
  std::string tape_;
};

// A fault as the API shows it: {"id","kind","count","always","code"}.
nlohmann::json FaultJson(const Fault& fault);

}  // namespace dax::emu
