/*
 * Puts one mutex around the register state machine, so that callers and a running server can use
 * it from different threads. Bytes reach it through a Server, built by the first StartTcp or
 * StartPty and handed the same mutex, or in process through Exchange. Stopping destroys the server
 * and leaves the register as it was.
 */
#include "emulator/emulator.h"

#include "emulator/posix/server.h"

namespace dax::emu {

// line_baud_ is declared before register_, so it is copied before options is moved from.
Emulator::Emulator(Options options)
    : line_baud_(options.line_baud), register_(std::move(options)) {}

Emulator::~Emulator() {
  Stop();
}

uint16_t Emulator::StartTcp(const std::string& host, uint16_t port) {
  // TCP and the pseudo-terminal share one server; after a Stop this builds a new one.
  if (!server_) server_ = std::make_unique<Server>(register_, mu_, line_baud_);
  return server_->ListenTcp(host, port);
}

std::string Emulator::StartPty() {
  if (!server_) server_ = std::make_unique<Server>(register_, mu_, line_baud_);
  return server_->OpenPty();
}

void Emulator::Stop() {
  server_.reset();
}

std::string Emulator::Exchange(std::string_view bytes) {
  std::vector<Reply> replies;
  std::lock_guard<std::mutex> lock(mu_);
  register_.Input(local_, bytes, replies);
  std::string out;
  for (const Reply& r : replies) out += r.bytes;
  return out;
}

int Emulator::AddFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mu_);
  return register_.AddFault(fault);
}

std::vector<Fault> Emulator::Faults() const {
  std::lock_guard<std::mutex> lock(mu_);
  return register_.Faults();
}

bool Emulator::RemoveFault(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  return register_.RemoveFault(id);
}

void Emulator::CloseDrawer() {
  std::lock_guard<std::mutex> lock(mu_);
  register_.CloseDrawer();
}

void Emulator::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mu_);
  // The mutex is not recursive, so an observer that called back into this object would deadlock.
  register_.SetObserver(std::move(observer));
}

void Emulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  register_.ClearFaults();
}

std::string Emulator::Tape() const {
  std::lock_guard<std::mutex> lock(mu_);
  return register_.tape().Text();
}

void Emulator::ClearTape() {
  std::lock_guard<std::mutex> lock(mu_);
  register_.tape().Clear();
}

Snapshot Emulator::State() const {
  std::lock_guard<std::mutex> lock(mu_);
  return register_.State();
}

}  // namespace dax::emu
