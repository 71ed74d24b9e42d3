// The register's wire: stream bytes into frames and the other byte
// sequences, the checks every request goes through, faults, answers.
#include <algorithm>
#include <charconv>
#include <utility>

#include "emulator/commands.h"
#include "emulator/hex.h"
#include "emulator/register_impl.h"

namespace dax::emu {
namespace {

// Bytes that are no frame: no STX, no ETX, so the peer reads them as the
// start of the answer.
constexpr std::string_view kGarbage = "\xFF\xFE#noise#\x7F";

// All the text of a request, for telling its code page.
std::string Joined(const Request& r) {
  std::string all;
  for (const std::string& f : r.fields) all.append(f);
  return all;
}

// The code sits in bytes 2 and 3 of an answer, after STX and the identifier. Gives -1 when the
// answer is too short, as before the first one, or the digits are not hex.
int AnswerCode(const std::string& answer) {
  if (answer.size() < 4) return -1;
  const std::optional<uint8_t> code = ReadHexByte(std::string_view(answer).substr(2, 2));
  return code ? *code : -1;
}

}  // namespace

// Cuts the code off the end first, then splits the kind from its count: KIND=3@42 gives count 3
// and code 0x42. Without a count the default of 1 stands. The delay is filled in whatever the
// kind.
std::optional<Fault> ParseFault(std::string_view text, int late_ms) {
  Fault fault;
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    const std::optional<uint8_t> code = ReadHexByte(text.substr(at + 1));
    // Exactly two characters must follow the @.
    if (!code || text.size() != at + 3) return std::nullopt;
    fault.code = *code;
    text = text.substr(0, at);
  }
  const size_t eq = text.find('=');
  const std::optional<FaultKind> kind = FaultKindFromName(text.substr(0, eq));
  if (!kind) return std::nullopt;
  fault.kind = *kind;
  if (eq != std::string_view::npos) {
    const std::string_view count = text.substr(eq + 1);
    if (count == "always") {
      fault.count = -1;
    } else {
      const auto [end, ec] =
          std::from_chars(count.data(), count.data() + count.size(), fault.count);
      // The whole count must be a number of at least 1, so an empty count, 0 or 3x is refused.
      if (ec != std::errc() || end != count.data() + count.size() || fault.count < 1)
        return std::nullopt;
    }
  }
  fault.delay_ms = late_ms;
  return fault;
}

Register::Register(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // Faults from the options draw ids from the same counter as AddFault, so no two faults share
  // one.
  for (Fault& f : impl_->wire.faults) f.id = ++impl_->wire.last_fault_id;
}
Register::Register(const Register& other) : impl_(std::make_unique<Impl>(*other.impl_)) {
  SetObserver({});  // whoever watches the original does not watch the copy
}
Register::~Register() = default;

void Register::Input(Channel& channel, std::string_view bytes, std::vector<Reply>& out) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Inside a frame before its ETX, bytes other than STX and ETX only
    // collect: they go in whole, short of the limit, which the next byte meets.
    if (channel.state == Channel::State::Frame && channel.etx == 0 && !impl_->wire.free_text) {
      // The run stops one byte short of kMaxRequestSize, so the byte that reaches the limit goes
      // through Byte, which moves the channel to Oversize. With the frame already at that length
      // the run is empty and nothing is taken here.
      const std::string_view run = bytes.substr(i, kMaxRequestSize - 1 - channel.frame.size());
      const size_t take = std::min({run.find(kSTX), run.find(kETX), run.size()});
      channel.frame.append(run.substr(0, take));
      i += take;
      // The run used up the input; otherwise bytes[i] is an STX, an ETX or the byte at the limit,
      // and Byte handles it.
      if (i == bytes.size()) break;
    }
    impl_->Byte(channel, bytes[i], out);
  }
}

int Register::AddFault(const Fault& fault) {
  impl_->wire.faults.push_back(fault);
  impl_->wire.faults.back().id = ++impl_->wire.last_fault_id;
  return impl_->wire.last_fault_id;
}
std::vector<Fault> Register::Faults() const {
  return impl_->wire.faults;
}
bool Register::RemoveFault(int id) {
  return std::erase_if(impl_->wire.faults, [id](const Fault& f) { return f.id == id; }) > 0;
}
void Register::CloseDrawer() {
  impl_->peripherals.drawer_open = false;
  if (impl_->wire.observer.changed) impl_->wire.observer.changed();
}
void Register::SetObserver(Observer observer) {
  // The tap is set before the observer is moved from.
  impl_->tape.SetTap(observer.tape);
  impl_->wire.observer = std::move(observer);
}
void Register::ClearFaults() {
  impl_->wire.faults.clear();
}
const Tape& Register::tape() const {
  return impl_->tape;
}
Tape& Register::tape() {
  return impl_->tape;
}

Snapshot Register::State() const {
  const Impl& r = *impl_;
  Snapshot s;
  s.session = r.day.session;
  s.shift_open = r.day.shift_open;
  s.receipt_open = r.day.receipt_open;
  s.free_text = r.wire.free_text;
  s.shift_number = r.day.shift_number;
  s.document_number = r.day.document_number;
  s.cash = r.day.cash;
  s.drawer_openings = r.peripherals.drawer_openings;
  s.display = AnsiToUtf8(r.peripherals.display);
  s.password = AnsiToUtf8(r.wire.password);
  s.requests = r.wire.requests;
  s.receipt_number = r.day.receipt_number;
  s.drawer_open = r.peripherals.drawer_open;
  s.eklz_documents = r.day.journal.size();
  return s;
}

// Finds an armed fault of one of the kinds that fits the code, uses up one of its counts and tells
// the observer. Kinds are tried in the order given, and within a kind the fault armed first wins.
std::optional<Fault> Register::Impl::TakeFault(std::initializer_list<FaultKind> kinds, int code) {
  for (FaultKind kind : kinds)
    for (auto it = wire.faults.begin(); it != wire.faults.end(); ++it) {
      if (it->kind != kind || (it->code >= 0 && it->code != code)) continue;
      // Copied first, since the erase below destroys the original; the copy holds the count as it
      // was before this use.
      const Fault taken = *it;
      // A count of 2 goes to 1 and stays armed, 1 goes to 0 and is removed, -1 is left alone.
      if (it->count > 0 && --it->count == 0) wire.faults.erase(it);
      if (wire.observer.fault) wire.observer.fault(taken, code);
      return taken;
    }
  return std::nullopt;
}

// Arms at most one fault of count 1, bound to this command code, for the TakeFault calls that
// follow. A request with no readable code draws no number, so it does not shift the random
// sequence.
void Register::Impl::DrawChaos(int code) {
  if (options.chaos <= 0 || options.chaos_kinds.empty() || code < 0) return;
  if (!wire.chaos_seeded) {
    wire.chaos_rng.seed(options.chaos_seed);
    wire.chaos_seeded = true;
  }
  // The draw is below 1, so a chaos of 1 hits every time; at 0.25 a draw of 0.1 hits and 0.25 does
  // not.
  if (std::uniform_real_distribution<double>(0, 1)(wire.chaos_rng) >= options.chaos) return;
  const size_t pick =
      std::uniform_int_distribution<size_t>(0, options.chaos_kinds.size() - 1)(wire.chaos_rng);
  wire.faults.push_back(Fault{options.chaos_kinds[pick], 1, code, options.chaos_late_ms});
}

std::string Register::Impl::Answer(char id, std::string_view code_text, uint8_t status,
                                   const std::vector<std::string>& fields) {
  // Some models answer a refusal under a code of their own.
  if (status != kOk && !options.model.echoes_refusals) code_text = "00";
  // The state word is taken now, so after a command it shows the state the command left.
  return BuildAnswer(id, code_text, status, 0, StateWord(), fields);
}

// Puts the armed answer faults on a finished answer and queues it. The answer comes by value, so
// wire.last_answer keeps the undamaged bytes for a NAK. With request_fault false, as on a NAK,
// loss, hangup, a missing end and lateness are passed over, but a bad checksum or garbage can
// still strike.
void Register::Impl::Send(Channel&, std::string answer, int code, bool request_fault,
                          std::vector<Reply>& out) {
  Reply reply;
  if (request_fault) {
    if (auto f = TakeFault(
            {FaultKind::LoseAnswer, FaultKind::Hangup, FaultKind::NoFrameEnd, FaultKind::Late},
            code)) {
      switch (f->kind) {
        case FaultKind::LoseAnswer:
          return;
        case FaultKind::Hangup:
          answer.resize(answer.size() / 2);
          reply.close_after = true;
          break;
        case FaultKind::NoFrameEnd:
          // Cuts the ETX and the four checksum characters.
          answer.resize(answer.size() - 5);
          break;
        default:
          reply.delay_ms = f->delay_ms;
          break;
      }
    }
  }
  // ETX stands five bytes from the end of a whole answer. On one already cut short the bytes are
  // left alone, but the fault is spent.
  if (TakeFault({FaultKind::CorruptChecksum}, code) && answer.size() >= 5 &&
      answer[answer.size() - 5] == kETX) {
    char& digit = answer[answer.size() - 4];
    digit = digit == '0' ? '1' : '0';
  }
  if (TakeFault({FaultKind::Garbage}, code)) answer.insert(0, kGarbage);
  // Printing time is charged to one answer, then cleared.
  reply.delay_ms += std::exchange(day.print_delay_ms, 0);
  if (wire.observer.exchange) wire.observer.exchange(false, answer);
  reply.bytes = std::move(answer);
  out.push_back(std::move(reply));
}

// Advances one channel by one byte. A state either uses the byte up and returns, or goes back to
// Idle and breaks, so that the byte is read afresh by the second switch: ESC followed by STX
// starts a frame.
void Register::Impl::Byte(Channel& ch, char b, std::vector<Reply>& out) {
  using State = Channel::State;
  // Free text belongs to the register, not to a channel: bytes from any stream join it, and a
  // frame half collected on this one is dropped.
  if (wire.free_text) {
    ch.state = State::Idle;
    FreeTextByte(ch, b, out);
    return;
  }
  switch (ch.state) {
    case State::Frame:
      if (b == kSTX && ch.etx == 0) {  // a half frame given up: start again
        ch.frame.assign(1, kSTX);
        return;
      }
      // STX is always at position 0, so 0 can stand for no ETX yet. After the ETX, four checksum
      // bytes complete the frame: with ETX at 20 it is done at size 25.
      ch.frame.push_back(b);
      if (b == kETX && ch.etx == 0) ch.etx = ch.frame.size() - 1;
      if (ch.etx != 0 && ch.frame.size() == ch.etx + 5) {
        ch.state = State::Idle;
        Frame(ch, out);
      } else if (ch.frame.size() >= kMaxRequestSize) {
        ch.state = State::Oversize;
        // An ETX already in carries on into the tail: the frame ends at its sum.
        ch.tail = ch.etx != 0 ? ch.frame.substr(ch.etx) : std::string();
        // The start is enough for Oversize to find the identifier and code.
        ch.frame.resize(16);
      }
      return;
    case State::Oversize:
      ch.tail.push_back(b);
      // A window of the last five bytes: the oversize frame ends when ETX is the first of them,
      // with four bytes after it.
      if (ch.tail.size() > 5) ch.tail.erase(0, 1);
      if (ch.tail.size() == 5 && ch.tail[0] == kETX) {
        ch.state = State::Idle;
        Oversize(ch, out);
      }
      return;
    case State::Status:
      ch.state = State::Idle;
      if (b >= '0' && b <= '5') {
        // Over TCP the query is swallowed without a reply.
        if (ch.link == Link::Serial) {
          uint8_t status = 0x12;
          if (b == '0' && wire.free_text) status |= 0x04;
          // With shift and receipt both open the byte is 0x12 with 0x01 and 0x08, that is 0x1B.
          if (b == '4') status |= (day.shift_open ? 0x01 : 0) | (day.receipt_open ? 0x08 : 0);
          if (b == '5' && day.session) status |= 0x01;
          // Queued without Send, so no fault touches it and a NAK does not repeat it.
          out.push_back(Reply{std::string(1, static_cast<char>(status))});
        }
        return;
      }
      break;
    case State::Escape:
      ch.state = State::Idle;
      if (b == '=') {
        ch.state = State::Select;
        return;
      }
      if (b == '@') {
        if (ch.display) peripherals.display.clear();
        return;
      }
      break;
    case State::Select:
      ch.state = State::Idle;
      if (b == 0x02 || b == 0x01) {
        ch.display = b == 0x02;
        // The old text stays up until the first printable byte arrives.
        ch.display_fresh = ch.display;
        return;
      }
      break;
    case State::Idle:
      break;
  }
  switch (b) {
    case kSTX:
      ch.state = State::Frame;
      ch.frame.assign(1, kSTX);
      ch.etx = 0;
      return;
    case kNAK:
      if (wire.observer.exchange) wire.observer.exchange(true, std::string_view(&b, 1));
      // Sends the last answer again without carrying anything out.
      Send(ch, wire.last_answer, AnswerCode(wire.last_answer), false, out);
      return;
    case kDrawerPulse:
      if (wire.observer.exchange) wire.observer.exchange(true, std::string_view(&b, 1));
      ++peripherals.drawer_openings;
      peripherals.drawer_open = true;
      if (wire.observer.changed) wire.observer.changed();
      return;
    case kESC:
      ch.state = State::Escape;
      return;
    case kDLE:
      ch.state = State::Status;
      return;
    case kFormFeed:
      if (ch.display) peripherals.display.clear();
      return;
    default:
      if (ch.display) DisplayByte(ch, b);
      return;
  }
}

void Register::Impl::DisplayByte(Channel& ch, char b) {
  constexpr size_t kDisplayCapacity = 80;  // two lines of forty
  // The cast matters where char is signed: bytes from 0x80 up would be negative and be dropped as
  // control codes.
  if (static_cast<unsigned char>(b) < 0x20) return;
  if (ch.display_fresh) {
    peripherals.display.clear();
    ch.display_fresh = false;
  }
  if (peripherals.display.size() < kDisplayCapacity)
    peripherals.display.append(ToAnsi(std::string_view(&b, 1), Charset::Oem));
  if (wire.observer.changed) wire.observer.changed();
}

// Collects text into lines until ESC ESC ends it; ESC with another byte drops both. The end counts
// as a request, with its own faults and an answer under the identifier that opened the text.
void Register::Impl::FreeTextByte(Channel& ch, char b, std::vector<Reply>& out) {
  if (wire.free_text_escape) {
    wire.free_text_escape = false;
    if (b != kESC) return;  // a printer command: nothing to show on the tape
    ++wire.requests;
    DrawChaos(cmd::kFreeText);
    if (TakeFault({FaultKind::Silent}, cmd::kFreeText)) return;
    if (auto f = TakeFault({FaultKind::Status4, FaultKind::Status34}, cmd::kFreeText)) {
      wire.last_answer = Answer(wire.free_text_id, "70",
                                f->kind == FaultKind::Status4 ? kBadChecksum : kReceiveError);
      // The text stays open after this refusal, so the peer has to send ESC ESC again.
      Send(ch, wire.last_answer, cmd::kFreeText, true, out);
      return;
    }
    // An unfinished last line is printed while the document is still open.
    if (!wire.free_line.empty()) PrintFreeLine();
    wire.free_text = false;
    EndDocument(false);
    wire.last_answer = Answer(wire.free_text_id, "70", kOk);
    Send(ch, wire.last_answer, cmd::kFreeText, true, out);
    return;
  }
  const auto u = static_cast<unsigned char>(b);
  if (b == kESC) {
    wire.free_text_escape = true;
  } else if (b == '\n') {
    PrintFreeLine();
  } else if (b == '\t') {
    wire.free_line.push_back(' ');
  } else if (u >= 0x20) {
    // Control bytes other than those above are left out.
    wire.free_line.push_back(b);
  }
  if (wire.free_line.size() >= Tape::kWidth) PrintFreeLine();
}

void Register::Impl::PrintFreeLine() {
  // The code page is judged line by line.
  Print(ToAnsi(wire.free_line, Detect(wire.free_line, options.charset)));
  wire.free_line.clear();
}

void Register::Impl::Oversize(Channel& ch, std::vector<Reply>& out) {
  Request r;
  const size_t fs = ch.frame.find(kFS);
  // The identifier and the two code digits stand right before the first separator; at position 4
  // the identifier is byte 1, just after STX. Otherwise the request's defaults are answered.
  if (fs != std::string::npos && fs >= 4) {
    r.packet_id = ch.frame[fs - 3];
    const std::string_view code = std::string_view(ch.frame).substr(fs - 2, 2);
    if (ReadHexByte(code)) r.code_text = std::string(code);
  }
  if (wire.observer.exchange) wire.observer.exchange(true, ch.frame);
  ch.frame.clear();
  ++wire.requests;
  wire.last_answer = Answer(r.packet_id, r.code_text, kBadCommandSize);
  Send(ch, wire.last_answer, AnswerCode(wire.last_answer), true, out);
}

// Takes one complete frame through the faults and checks, runs its command and keeps the answer
// for a NAK or a repeat. Free text and oversize frames have paths of their own.
void Register::Impl::Frame(Channel& ch, std::vector<Reply>& out) {
  ++wire.requests;
  const std::string frame = std::move(ch.frame);
  ch.frame.clear();
  ch.etx = 0;
  if (wire.observer.exchange) wire.observer.exchange(true, frame);
  const ParsedFrame parsed = ParseRequest(frame);
  const Request& r = parsed.request;
  DrawChaos(r.code);
  // Silent leaves the command undone and last_answer as it was, so a NAK brings the answer before
  // this one.
  if (TakeFault({FaultKind::Silent}, r.code)) return;
  if (auto f = TakeFault({FaultKind::Status4, FaultKind::Status34}, r.code)) {
    // Refused without being carried out or remembered as last_request, so sending the same frame
    // again can still run it.
    wire.last_answer = Answer(r.packet_id, r.code_text,
                              f->kind == FaultKind::Status4 ? kBadChecksum : kReceiveError);
    Send(ch, wire.last_answer, r.code, true, out);
    return;
  }
  // The first check that fails decides the answer. The repeat test comes before password and
  // session, so a repeat is answered even if the first run changed what those would find.
  std::string answer;
  if (parsed.error == FrameError::Checksum) {
    answer = Answer(r.packet_id, r.code_text, kBadChecksum);
  } else if (parsed.error == FrameError::Format) {
    answer = Answer(r.packet_id, r.code_text, kBadFormat);
  } else if (options.answer_repeats && frame == wire.last_request) {
    answer = wire.last_request_answer;
  } else if (ToAnsi(r.password, Detect(r.password + Joined(r), options.charset)) != wire.password) {
    answer = Answer(r.packet_id, r.code_text, kBadPassword);
  } else if (FindCommand(r.code) == nullptr) {
    answer = Answer(r.packet_id, r.code_text, kBadCode);
  } else if (!day.session && r.code != cmd::kStartSession) {
    answer = Answer(r.packet_id, r.code_text, kNoSession);
  } else {
    // Decoded with the code page judged from password and fields together, as in the password
    // check.
    Call call(r, Detect(r.password + Joined(r), options.charset));
    uint8_t status = kOk;
    if (FindCommand(r.code)->stamp) {
      // The stamp's fields come first and must be consumed before the handler reads its own.
      call.Date();
      call.Minutes();
      if (call.error() != 0) status = kBadTime;
    }
    if (status == kOk) {
      // Saved before the command runs, since the answer that ends the text goes out under this
      // identifier.
      if (r.code == cmd::kFreeText) wire.free_text_id = r.packet_id;
      status = Execute(r.code, call);
    }
    answer = Answer(r.packet_id, r.code_text, status,
                    status == kOk ? call.out() : std::vector<std::string>{});
    // Commands that ran, and those refused for a bad stamp, are remembered; the failures above
    // leave the earlier pair in place.
    wire.last_request = frame;
    wire.last_request_answer = answer;
  }
  wire.last_answer = answer;
  Send(ch, std::move(answer), r.code, true, out);
}

}  // namespace dax::emu
