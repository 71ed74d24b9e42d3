/*
 * Keeps a bounded history of tape text, wire frames and fired faults, and feeds it to readers as
 * numbered events. Tape, Exchange and Fired each update their own store and queue the matching
 * event under one lock, so the two never disagree. A reader takes Backlog with its sequence
 * number, then alternates Wait and After from that number on. When After returns false, the reader
 * has fallen behind the kept events and needs a fresh Backlog.
 */
#include "emulator/panel/panel_log.h"

#include <cstdio>
#include <span>

#include "core/trace.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

// Two hex digits of the low byte, so 10 gives "0A"; a negative code means there is none and gives
// an empty string.
std::string CodeText(int code) {
  if (code < 0) return {};
  char text[8];
  std::snprintf(text, sizeof text, "%02X", code & 0xFF);
  return text;
}

std::string StampText(const trace::Stamp& s) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", s.hour, s.minute, s.second,
                s.millisecond);
  return text;
}

template <typename T>
void Bound(std::deque<T>& d, size_t limit) {
  while (d.size() > limit) d.pop_front();
}

}  // namespace

// A negative count means the fault never runs out: it shows as "always" true with a null count,
// while a count of 3 shows as false and 3.
nlohmann::json FaultJson(const Fault& fault) {
  nlohmann::json j = {
      {"id", fault.id},
      {"kind", std::string(FaultKindName(fault.kind))},
      {"always", fault.count < 0},
      {"count", fault.count < 0 ? nlohmann::json(nullptr) : nlohmann::json(fault.count)},
      {"code", fault.code < 0 ? nlohmann::json(nullptr) : nlohmann::json(CodeText(fault.code))}};
  return j;
}

std::string PanelLog::TraceLine(bool request, std::string_view bytes, Charset charset) {
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<bool> hidden(bytes.size(), false);
  if (request && !bytes.empty() && bytes[0] == kSTX) {
    // Everything between STX and the packet identifier is the password,
    // however long the peer made it; the driver's mask adds the new password
    // that command 40 carries. In a frame without a separator any byte up to
    // ETX may be the password, so none of them is shown.
    const size_t fs = bytes.find(kFS);
    const size_t etx = bytes.find(kETX);
    // Index of the last byte to hide. With a separator at index 8, bytes 1 to 4 are hidden; at
    // index 10, a six-byte password hides 1 to 6. A separator before index 4 hides all that
    // precedes it.
    const size_t password = fs != std::string_view::npos    ? (fs >= 4 ? fs - 4 : fs - 1)
                            : etx != std::string_view::npos ? etx - 1
                                                            : bytes.size() - 1;
    trace::PasswordMask mask;
    hidden = mask.Apply(true, span, std::min<size_t>(password, 4));
    for (size_t i = 1; i <= password && i < hidden.size(); ++i) hidden[i] = true;
  }
  const bool oem =
      charset == Charset::Auto ? Detect(bytes, charset) == Charset::Oem : charset == Charset::Oem;
  if (bytes.size() <= kMaxTraceBytes)
    return trace::FormatLine(trace::Now(), request, span, hidden, oem);
  // A long frame is shown by its head: the log keeps hundreds of them.
  hidden.resize(kMaxTraceBytes);
  return trace::FormatLine(trace::Now(), request, span.first(kMaxTraceBytes), hidden, oem) +
         " ... (" + std::to_string(bytes.size()) + " bytes)";
}

// Numbers start at 1, so a reader at 0 has seen nothing. Once event 1 is dropped, a reader at 0
// has a gap but one at 1 does not.
void PanelLog::Push(std::string type, nlohmann::json data) {
  events_.push_back(Event{++seq_, std::move(type), std::move(data)});
  while (events_.size() > kMaxEvents) {
    dropped_ = events_.front().seq;
    events_.pop_front();
  }
  cv_.notify_all();
}

void PanelLog::Tape(std::string_view utf8) {
  std::lock_guard<std::mutex> lock(mu_);
  tape_.append(utf8);
  if (tape_.size() > kMaxTapeBytes) {
    // Cuts just after a newline in the last 512 KiB, so the kept tape starts on a whole line and
    // the next trim is far off. Without a newline there, the whole tape goes.
    const size_t nl = tape_.find('\n', tape_.size() - kMaxTapeBytes / 2);
    tape_.erase(0, nl == std::string::npos ? tape_.size() : nl + 1);
  }
  Push("tape", {{"text", std::string(utf8)}});
}

void PanelLog::Exchange(bool request, std::string_view bytes) {
  // Formatted before the lock is taken, which needs only the constant charset_.
  nlohmann::json entry = {{"dir", request ? "out" : "in"},
                          {"line", TraceLine(request, bytes, charset_)}};
  std::lock_guard<std::mutex> lock(mu_);
  exchange_.push_back(entry);
  Bound(exchange_, kMaxExchange);
  Push("exchange", std::move(entry));
}

void PanelLog::Fired(const Fault& fault, int code) {
  nlohmann::json entry = FaultJson(fault);
  entry["time"] = StampText(trace::Now());
  entry["command"] = code < 0 ? nlohmann::json(nullptr) : nlohmann::json(CodeText(code));
  std::lock_guard<std::mutex> lock(mu_);
  fired_.push_back(entry);
  Bound(fired_, kMaxFired);
  Push("fault", std::move(entry));
}

void PanelLog::Changed() {
  std::lock_guard<std::mutex> lock(mu_);
  // Uses up a number without queuing an event: waiters wake, and After gives them no event for it
  // but a newer last.
  ++seq_;
  cv_.notify_all();
}

nlohmann::json PanelLog::Backlog(uint64_t& seq) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Read under the same lock as the copies, so After from this number neither repeats nor misses
  // an event.
  seq = seq_;
  return {
      {"tape", tape_},
      {"exchange", nlohmann::json(std::vector<nlohmann::json>(exchange_.begin(), exchange_.end()))},
      {"fired", nlohmann::json(std::vector<nlohmann::json>(fired_.begin(), fired_.end()))}};
}

nlohmann::json PanelLog::FiredList() const {
  std::lock_guard<std::mutex> lock(mu_);
  return nlohmann::json(std::vector<nlohmann::json>(fired_.begin(), fired_.end()));
}

bool PanelLog::After(uint64_t seq, std::vector<Event>& out, uint64_t& last) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Set even when the result is false; out is appended to, not cleared.
  last = seq_;
  if (seq < dropped_) return false;
  for (const Event& e : events_)
    if (e.seq > seq) out.push_back(e);
  return true;
}

void PanelLog::Wait(uint64_t seq, std::chrono::milliseconds wait, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is tested before sleeping, so an event pushed between After and this call
  // returns at once.
  cv_.wait_for(lock, wait, [&] { return seq_ != seq || stop.load(); });
}

}  // namespace dax::emu
