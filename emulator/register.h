// The emulated register: the bytes of one or more streams in, the bytes the
// register sends back out. No threads, no clocks of its own, no system calls:
// the emulator's server and the tests drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/clock.h"
#include "emulator/fault_kinds.h"
#include "emulator/model.h"
#include "emulator/tape.h"
#include "emulator/text.h"

namespace dax::emu {

struct Fault {
  FaultKind kind = FaultKind::Silent;
  int count = 1;     // requests or answers it affects; -1 for all of them
  int code = -1;     // only those of this command code; -1 for any
  int delay_ms = 0;  // for Late
  int id = 0;        // given by the register when armed, for taking it back
};

// "KIND[=COUNT|=always][@CODE]", KIND one of FaultKindNames(), CODE two hex
// digits.
std::optional<Fault> ParseFault(std::string_view text, int late_ms);

enum class Link { Serial, Tcp };

struct Options {
  std::string password;  // the data-transfer password, windows-1251, at most 4 characters
  Charset charset = Charset::Oem;
  std::vector<Fault> faults;
  std::string serial_number = "00000012345";
  Model model;        // how this register differs where the protocol leaves it open
  int line_baud = 0;  // served at a UART's pace at this speed; 0 as fast as it goes
  // The register's own clock before any 0x42; the PC's local clock when empty.
  std::function<LocalTime()> clock;
  TapeSink tape_sink;            // every printed line as it comes, UTF-8
  size_t tape_limit = 4u << 20;  // bytes of tape kept in memory
  // A request repeated byte for byte (same packet identifier) after it was
  // carried out gets its answer again instead of being carried out twice.
  bool answer_repeats = true;
  // Faults at random: each request frame, and each end of a free text, meets
  // one of chaos_kinds (picked evenly) with probability chaos. The same seed
  // and the same requests give the same faults.
  double chaos = 0;
  std::vector<FaultKind> chaos_kinds;
  uint64_t chaos_seed = 0;
  int chaos_late_ms = 2000;
};

struct Reply {
  std::string bytes;
  int delay_ms = 0;
  bool close_after = false;  // end the connection once written (TCP)
};

// What one input stream is in the middle of: each TCP connection and the
// serial line has its own.
struct Channel {
  explicit Channel(Link l) : link(l) {}
  enum class State { Idle, Frame, Oversize, Status, Escape, Select };
  Link link;
  State state = State::Idle;
  std::string frame;
  size_t etx = 0;              // position of ETX in frame, 0 while none
  std::string tail;            // oversize: the last bytes seen
  bool display = false;        // bytes go to the customer display
  bool display_fresh = false;  // the next text replaces the display's
};

struct Snapshot {
  bool session = false;
  bool shift_open = false;
  bool receipt_open = false;
  bool free_text = false;
  int shift_number = 0;
  int document_number = 0;
  int64_t cash = 0;  // hundredths
  int drawer_openings = 0;
  std::string display;    // UTF-8
  std::string password;   // UTF-8
  uint64_t requests = 0;  // request frames taken
  int receipt_number = 0;
  bool drawer_open = false;  // from the driver's pulse until CloseDrawer
  size_t eklz_documents = 0;
};

// What a panel watches. Called from inside the register's calls, under
// whatever lock guards it: be quick and never call back into the register.
struct Observer {
  // A request frame (or NAK) as it came, an answer as it goes out.
  std::function<void(bool request, std::string_view bytes)> exchange;
  std::function<void(const Fault& fired, int code)> fault;  // code -1: none readable
  std::function<void()> changed;  // drawer or display, which no frame shows
  TapeSink tape;
};

// Whatever answers the bytes of the served streams: the register, or a
// recorded register played back.
class Responder {
 public:
  virtual ~Responder() = default;
  // Takes bytes from a stream and appends what goes back.
  virtual void Input(Channel& channel, std::string_view bytes, std::vector<Reply>& out) = 0;
};

class Register : public Responder {
 public:
  explicit Register(Options options = {});
  ~Register();
  // A register in the same state, unobserved, for replaying inputs from one point.
  Register(const Register& other);
  Register& operator=(const Register&) = delete;

  // Takes bytes from a stream and appends what the register sends back.
  void Input(Channel& channel, std::string_view bytes, std::vector<Reply>& out) override;

  int AddFault(const Fault& fault);  // returns its id
  void ClearFaults();
  std::vector<Fault> Faults() const;  // armed ones, counts as they stand
  bool RemoveFault(int id);
  void CloseDrawer();
  void SetObserver(Observer observer);

  const Tape& tape() const;
  Tape& tape();
  Snapshot State() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::emu
