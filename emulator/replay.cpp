#include "emulator/replay.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "core/trace.h"
#include "emulator/commands.h"
#include "emulator/posix/server.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

// A hidden byte of a recorded request stands for any byte; the link never
// carries a zero byte inside a frame.
constexpr char kWildcard = '\0';
constexpr int kMaxPauseMs = 60000;
constexpr size_t kLookAhead = 16;  // steps a request may skip to find its match

// What went out once and what came back to it.
struct Turn {
  std::string out;  // hidden bytes as kWildcard
  int out_line = 0;
  std::optional<std::string> in;
  int64_t pause_us = 0;  // from the request to its answer
  bool tcp = false;
};

bool IsFrame(std::string_view bytes) {
  return bytes.size() >= 6 && bytes[0] == kSTX && bytes[bytes.size() - 5] == kETX;
}

bool IsNak(std::string_view bytes) {
  return bytes.size() == 1 && bytes[0] == kNAK;
}

// The sum of the bytes up to the first ETX against the four digits after it,
// as the driver checks it.
bool SumRight(std::string_view answer) {
  const size_t etx = answer.find(kETX);
  if (etx == std::string_view::npos || answer.size() < etx + 5) return false;
  return answer.substr(etx + 1, 4) == ChecksumText(answer.substr(0, etx + 1));
}

bool GoodAnswer(std::string_view answer) {
  return ParseAnswer(answer).ok;
}

std::string Printable(std::string_view bytes) {
  std::string shown;
  std::string run;  // a text run, converted as a whole
  auto flush = [&] {
    if (run.empty()) return;
    shown += AnsiToUtf8(ToAnsi(run, Detect(run, Charset::Auto)));
    run.clear();
  };
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (c == kWildcard) {
      flush();
      shown += '*';
    } else if (const char* name = trace::ControlName(b)) {
      flush();
      shown += '<';
      shown += name;
      shown += '>';
    } else {
      run += c;
    }
  }
  flush();
  return shown;
}

struct Fields {
  std::string code_text;
  int code = -1;
  std::vector<std::string> fields;
};

Fields FieldsOf(std::string_view frame) {
  const ParsedFrame parsed = ParseRequest(frame);
  Fields f{parsed.request.code_text, parsed.request.code, parsed.request.fields};
  // The new password that 0x40 carries is never shown, nor compared.
  if (f.code == 0x40 && f.fields.size() >= 3) f.fields[2].assign(f.fields[2].size(), kWildcard);
  return f;
}

// The fields that hold the PC's clock: the stamp of the commands that carry
// one, and the date and time that opening a shift (0x02) and setting the
// register's clock (0x42) send as their first two fields.
bool StampField(int code, size_t index) {
  if (index >= 2 || code < 0) return false;
  if (code == 0x02 || code == 0x42) return true;
  const CommandInfo* entry = FindCommand(code);
  return entry != nullptr && entry->stamp;
}

bool SameBytes(std::string_view recorded, std::string_view received) {
  if (recorded.size() != received.size()) return false;
  for (size_t i = 0; i < recorded.size(); ++i)
    if (recorded[i] != kWildcard && recorded[i] != received[i]) return false;
  return true;
}

bool SameField(const Fields& f, size_t index, std::string_view recorded,
               std::string_view received) {
  return StampField(f.code, index) || SameBytes(recorded, received);
}

bool SameRequest(std::string_view recorded, std::string_view received) {
  if (IsFrame(recorded) != IsFrame(received)) return false;
  if (!IsFrame(recorded)) return SameBytes(recorded, received);
  const Fields a = FieldsOf(recorded), b = FieldsOf(received);
  if (a.code != b.code || a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i)
    if (!SameField(a, i, a.fields[i], b.fields[i])) return false;
  return true;
}

bool SameCode(std::string_view recorded, std::string_view received) {
  return IsFrame(recorded) && IsFrame(received) &&
         FieldsOf(recorded).code == FieldsOf(received).code;
}

std::string Padded(std::string text, size_t width) {
  // Width in characters: count the bytes that start a UTF-8 sequence.
  size_t chars = 0;
  for (char c : text) chars += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  if (chars < width) text.append(width - chars, ' ');
  return text;
}

// The recorded and the received request side by side, a row per field.
std::string SideBySide(std::string_view recorded, std::string_view received) {
  constexpr size_t kColumn = 30;
  std::string out = "    " + Padded("", 10) + Padded("recorded", kColumn) + " | received\n";
  auto row = [&](const std::string& label, const std::string& a, const std::string& b,
                 bool differs) {
    out += "    " + Padded(label, 10) + Padded(a, kColumn) + " | " + b +
           (differs ? "   <- differs\n" : "\n");
  };
  if (IsFrame(recorded) && IsFrame(received)) {
    const Fields a = FieldsOf(recorded), b = FieldsOf(received);
    row("code", a.code_text, b.code_text, a.code != b.code);
    const size_t n = std::max(a.fields.size(), b.fields.size());
    for (size_t i = 0; i < n; ++i) {
      const bool in_a = i < a.fields.size(), in_b = i < b.fields.size();
      const std::string ta = in_a ? Printable(a.fields[i]) : "-";
      const std::string tb = in_b ? Printable(b.fields[i]) : "-";
      const bool differs = !(in_a && in_b && SameField(a, i, a.fields[i], b.fields[i]));
      row("field " + std::to_string(i + 1), ta, tb, differs);
    }
    return out;
  }
  row("bytes", recorded.empty() ? "-" : Printable(recorded),
      IsFrame(received) ? Printable(FieldsOf(received).code_text) + " (a request)"
                        : Printable(received),
      true);
  return out;
}

// The recorded turns: each out record with the answer that followed it.
std::vector<Turn> TurnsOf(const std::vector<trace::Record>& records) {
  std::vector<Turn> turns;
  int64_t out_at = 0;
  for (const trace::Record& r : records) {
    if (r.kind == trace::Record::Kind::Out) {
      Turn t;
      t.out = r.bytes;
      for (size_t i = 0; i < t.out.size(); ++i)
        if (r.hidden[i]) t.out[i] = kWildcard;
      t.out_line = r.line;
      t.tcp = r.tcp;
      out_at = r.micros;
      turns.push_back(std::move(t));
    } else if (r.kind == trace::Record::Kind::In && !turns.empty()) {
      Turn& t = turns.back();
      if (!t.in) {
        t.in = r.bytes;
        t.pause_us = r.micros - out_at;
      } else {
        *t.in += r.bytes;
      }
    }
  }
  return turns;
}

// Without faults: one turn per request, carrying the last good answer that
// its resends and NAKs got.
std::vector<Turn> StepsOf(const std::vector<Turn>& turns) {
  std::vector<Turn> steps;
  bool open = false;  // the last step is a request that resends may join
  for (const Turn& t : turns) {
    const bool joins = open && (IsNak(t.out) || t.out == steps.back().out);
    if (!joins) {
      steps.push_back(t);
      steps.back().pause_us = 0;
      open = IsFrame(t.out);
      continue;
    }
    // A good answer wins; with none, the last one that came.
    const std::optional<std::string>& kept = steps.back().in;
    if (t.in && (GoodAnswer(*t.in) || !kept || !GoodAnswer(*kept))) steps.back().in = t.in;
  }
  return steps;
}

}  // namespace

struct Replay::Impl {
  ReplayOptions options;
  DivergenceSink sink;
  std::vector<Turn> script;
  size_t cursor = 0;
  int divergences = 0;
  std::string last_reply;  // what a NAK gets again without faults
  char ids[256] = {};      // recorded packet identifier -> the one in play

  void Report(const std::string& what, const Turn* recorded, std::string_view received) {
    ++divergences;
    std::string text = "replay: " + what;
    if (recorded != nullptr) text += " (trace line " + std::to_string(recorded->out_line) + ")";
    text += "\n" + SideBySide(recorded != nullptr ? recorded->out : "", received);
    if (sink) sink(text);
  }

  void Answer(const Turn& turn, std::string_view request, std::vector<Reply>& out) {
    if (IsFrame(request) && IsFrame(turn.out)) {
      // The identifier stands before the two code digits and the first FS.
      const size_t at = turn.out.find(kFS), theirs = request.find(kFS);
      if (at != std::string::npos && at >= 4 && theirs != std::string_view::npos && theirs >= 4)
        ids[static_cast<uint8_t>(turn.out[at - 3])] = request[theirs - 3];
    }
    if (!turn.in) return;
    std::string bytes = *turn.in;
    const bool right = SumRight(bytes);
    const size_t stx = bytes.find(kSTX);
    if (stx != std::string::npos && stx + 1 < bytes.size()) {
      const char mapped = ids[static_cast<uint8_t>(bytes[stx + 1])];
      if (mapped != 0) bytes[stx + 1] = mapped;
    }
    const size_t etx = bytes.find(kETX);
    if (right && etx != std::string::npos)
      bytes.replace(etx + 1, 4, ChecksumText(std::string_view(bytes).substr(0, etx + 1)));
    Reply reply;
    reply.bytes = bytes;
    if (options.faults) {
      reply.delay_ms = static_cast<int>(std::clamp<int64_t>(turn.pause_us / 1000, 0, kMaxPauseMs));
      // A cut answer on TCP was the register hanging up.
      reply.close_after = turn.tcp && etx == std::string::npos;
    }
    last_reply = bytes;
    out.push_back(std::move(reply));
  }

  void Refuse(std::string_view request, std::vector<Reply>& out) {
    if (!IsFrame(request)) return;
    const ParsedFrame parsed = ParseRequest(request);
    Reply reply;
    reply.bytes = BuildAnswer(parsed.request.packet_id, parsed.request.code_text, kUnrecordedStatus,
                              0, 0, {});
    last_reply = reply.bytes;
    out.push_back(std::move(reply));
  }

  void Take(std::string_view unit, std::vector<Reply>& out) {
    if (!options.faults && IsNak(unit)) {
      if (!last_reply.empty()) out.push_back(Reply{last_reply});
      return;
    }
    if (cursor < script.size() && SameRequest(script[cursor].out, unit)) {
      Answer(script[cursor++], unit, out);
      return;
    }
    // A step the till no longer takes: find the request further on.
    for (size_t k = cursor + 1; k < script.size() && k <= cursor + kLookAhead; ++k) {
      if (!SameRequest(script[k].out, unit)) continue;
      Report("step " + std::to_string(cursor + 1) + ": " + std::to_string(k - cursor) +
                 " recorded step(s) passed over, never asked for",
             &script[cursor], "");
      cursor = k;
      Answer(script[cursor++], unit, out);
      return;
    }
    if (cursor < script.size() && SameCode(script[cursor].out, unit)) {
      Report("step " + std::to_string(cursor + 1) + ": the request differs from the recorded one",
             &script[cursor], unit);
      Answer(script[cursor++], unit, out);
      return;
    }
    Report(cursor < script.size()
               ? "step " + std::to_string(cursor + 1) + ": a request the trace never had"
               : "past the end of the trace: a request the trace never had",
           cursor < script.size() ? &script[cursor] : nullptr, unit);
    Refuse(unit, out);
  }

  // Cuts the channel's bytes into what the driver sent in one go: a frame, a
  // NAK, or other bytes (free text, the drawer, the display).
  void Feed(Channel& channel, std::vector<Reply>& out) {
    std::string& buffer = channel.frame;
    while (!buffer.empty()) {
      size_t take = 0;
      if (buffer[0] == kNAK) {
        take = 1;
      } else if (buffer[0] == kSTX) {
        const size_t etx = buffer.find(kETX);
        if (etx == std::string::npos) {
          if (buffer.size() > kMaxRequestSize) buffer.clear();
          return;
        }
        if (buffer.size() < etx + 5) return;
        take = etx + 5;
      } else {
        const size_t stx = std::min(buffer.find(kSTX), buffer.size());
        const bool raw_expected =
            cursor < script.size() && !IsFrame(script[cursor].out) && !IsNak(script[cursor].out);
        take = stx;
        if (raw_expected && script[cursor].out.size() <= stx) take = script[cursor].out.size();
        if (raw_expected && take < script[cursor].out.size() && stx == buffer.size()) return;
      }
      const std::string unit = buffer.substr(0, take);
      buffer.erase(0, take);
      Take(unit, out);
    }
  }
};

Replay::Replay(const std::vector<trace::Record>& records, ReplayOptions options,
               DivergenceSink sink)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->sink = std::move(sink);
  const std::vector<Turn> turns = TurnsOf(records);
  impl_->script = options.faults ? turns : StepsOf(turns);
}

Replay::~Replay() = default;

void Replay::Input(Channel& channel, std::string_view bytes, std::vector<Reply>& out) {
  channel.frame.append(bytes);
  impl_->Feed(channel, out);
}

int Replay::Divergences() const {
  return impl_->divergences;
}

size_t Replay::Unplayed() const {
  return impl_->script.size() - impl_->cursor;
}

struct ReplaySession::Impl {
  std::mutex mu;
  std::unique_ptr<Replay> replay;
  std::unique_ptr<Server> server;
};

std::unique_ptr<ReplaySession> ReplaySession::Load(const std::string& path, ReplayOptions options,
                                                   DivergenceSink sink, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return nullptr;
  }
  std::vector<trace::Record> records;
  if (!trace::ReadTrace(in, records, error)) {
    error = path + ": " + error;
    return nullptr;
  }
  std::unique_ptr<ReplaySession> session(new ReplaySession);
  session->impl_ = std::make_unique<Impl>();
  session->impl_->replay = std::make_unique<Replay>(records, options, std::move(sink));
  session->impl_->server = std::make_unique<Server>(*session->impl_->replay, session->impl_->mu);
  return session;
}

ReplaySession::~ReplaySession() {
  if (impl_) impl_->server.reset();
}

uint16_t ReplaySession::StartTcp(const std::string& host, uint16_t port) {
  return impl_->server->ListenTcp(host, port);
}

std::string ReplaySession::StartPty() {
  return impl_->server->OpenPty();
}

std::string ReplaySession::Stop() {
  impl_->server->Stop();
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Replay& r = *impl_->replay;
  return "replay: " + std::to_string(r.Divergences()) + " divergence(s), " +
         std::to_string(r.Unplayed()) + " recorded step(s) not played";
}

}  // namespace dax::emu
