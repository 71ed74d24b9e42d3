#include "core/trace.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/driver_lock.h"
#include "core/driver_state.h"
#include "core/frame_bytes.h"
#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace dax::trace {
namespace {

constexpr std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

}  // namespace

Stamp Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  Stamp stamp;
  stamp.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  // The driver runs on one thread, so the shared result of localtime is safe.
  if (const std::tm* local = std::localtime(&seconds)) {
    stamp.hour = local->tm_hour;
    stamp.minute = local->tm_min;
    stamp.second = local->tm_sec;
  }
  return stamp;
}

const char* ControlName(uint8_t byte) {
  if (byte < kControlNames.size()) return kControlNames[byte];
  if (byte == 0x7F) return "DEL";
  return nullptr;
}

std::vector<bool> PasswordMask::Apply(bool outgoing, std::span<const uint8_t> bytes,
                                      size_t password_length) {
  std::vector<bool> hidden(bytes.size(), false);
  if (!outgoing) {
    // An answer ends whatever request was being written.
    step_ = Step::Idle;
    return hidden;
  }
  password_length = std::min<size_t>(password_length, 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    switch (step_) {
      case Step::Password:
        hidden[i] = true;
        secret_ = true;
        if (--remaining_ == 0) step_ = Step::PacketId;
        continue;
      case Step::NewPassword:
        if (b == kFS) {
          if (++separators_ == 4) step_ = Step::Body;
        } else if (b == kETX) {
          EndOfText();
        } else if (separators_ == 3) {
          hidden[i] = true;
          secret_ = true;
        }
        continue;
      case Step::Checksum:
        // The sum of a frame that carries a password gives the password's
        // byte sum away.
        hidden[i] = true;
        if (--remaining_ == 0) step_ = Step::Idle;
        continue;
      default:
        break;
    }
    if (b == kSTX) {
      remaining_ = password_length;
      secret_ = false;
      step_ = remaining_ > 0 ? Step::Password : Step::PacketId;
      continue;
    }
    switch (step_) {
      case Step::PacketId:
        step_ = Step::Code0;
        break;
      case Step::Code0:
        code0_ = b;
        step_ = Step::Code1;
        break;
      case Step::Code1:
        // Command 40 sets a new password: FS, date, FS, time, FS, the password, FS.
        separators_ = 0;
        step_ = (code0_ == '4' && b == '0') ? Step::NewPassword : Step::Body;
        break;
      case Step::Body:
        if (b == kETX) EndOfText();
        break;
      default:
        break;
    }
  }
  return hidden;
}

void PasswordMask::EndOfText() {
  remaining_ = 4;
  step_ = secret_ ? Step::Checksum : Step::Idle;
}

std::string FormatLine(const Stamp& stamp, bool outgoing, std::span<const uint8_t> bytes,
                       const std::vector<bool>& hidden, bool oem_text) {
  char head[32];
  std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d %s ", stamp.hour, stamp.minute,
                stamp.second, stamp.millisecond, outgoing ? "out" : "in ");
  std::string text = head;
  std::string hex;
  hex.reserve(bytes.size() * 3);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (i > 0) hex += ' ';
    if (i < hidden.size() && hidden[i]) {
      text += '*';
      hex += "**";
      continue;
    }
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
    if (const char* name = ControlName(b)) {
      text += '<';
      text += name;
      text += '>';
    } else if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      const unsigned char ansi = oem_text ? codepage::OemToAnsi(b) : b;
      text += utf::Utf16ToUtf8(
          codepage::AnsiToWide(std::string_view(reinterpret_cast<const char*>(&ansi), 1)));
    }
  }
  text += "  | ";
  text += hex;
  return text;
}

}  // namespace dax::trace

namespace {

// One client sink with the mask that follows the frames through it.
struct ClientSink {
  DaxTraceSink sink;
  void* context;
  dax::trace::PasswordMask mask;

  void operator()(dax::TraceDirection direction, std::span<const uint8_t> bytes) {
    const dax::DriverState& s = dax::Driver();
    const bool outgoing = direction == dax::TraceDirection::Out;
    const std::vector<bool> hidden = mask.Apply(outgoing, bytes, s.LinkPassword.size());
    std::vector<unsigned char> shown(bytes.begin(), bytes.end());
    for (size_t i = 0; i < shown.size(); ++i) {
      if (hidden[i]) shown[i] = '*';
    }
    const std::string line =
        dax::trace::FormatLine(dax::trace::Now(), outgoing, bytes, hidden, s.ConvertToOem);
    sink(context, outgoing ? DAX_TRACE_OUT : DAX_TRACE_IN, shown.data(), shown.size(),
         line.c_str());
  }
};

}  // namespace

// Methods call the sink under the driver lock; replacing it takes the same
// lock, so a sink is never swapped while a call on another thread uses it.
extern "C" void DaxSetTraceSink(DaxTraceSink sink, void* context) {
  const dax::DriverLock lock(dax::DriverMutex());
  dax::DriverState& state = dax::Driver();
  if (sink == nullptr) {
    state.Trace = nullptr;
    return;
  }
  auto client = std::make_shared<ClientSink>(ClientSink{sink, context, {}});
  state.Trace = [client](dax::TraceDirection direction, std::span<const uint8_t> bytes) {
    // The sink may set another sink or none from inside its call, which
    // destroys this closure: the call runs on a reference of its own.
    const std::shared_ptr<ClientSink> running = client;
    (*running)(direction, bytes);
  };
}
