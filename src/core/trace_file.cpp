/*
 * Appends a time-stamped line to one process-wide file for link bytes, TCP connection ends and
 * method records. Bytes pass from ToFile to Writer::Bytes, which masks and reorders them, then
 * through Line, which stamps them and rotates a full file, to Put, which writes and counts. A flag
 * read without a lock keeps the hooks cheap while no file is open; the file, its size and the mask
 * change only under the writer's mutex. Opening happens through DaxSetTraceFile or, at load time,
 * from the environment.
 */
#include "core/trace_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/driver_lock.h"
#include "core/trace.h"
#include "core/trace_hooks.h"

namespace dax::trace {
namespace {

constexpr long long kMinimumLimit = 4096;
constexpr char kHeader[] = "# DraveltAX trace 1\n";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Wall-clock time in UTC to the microsecond: the replay takes its pauses
// from the differences, a person reads the time of day.
std::string UtcStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto us = duration_cast<microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
  std::tm utc{};
  if (const std::tm* t = std::gmtime(&seconds)) utc = *t;
  char text[48];
  // A four-digit year gives exactly 27 characters, the length ParseStamp insists on; 1500000
  // microseconds end in 01.500000Z.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(us % 1000000));
  return text;
}

class Writer {
 public:
  int Open(const std::string& path, long long max_bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    // The old file is given up before the new one is tried, so a failed opening leaves the trace
    // off.
    active_ = false;
    file_.reset();
    path_.clear();
    if (path.empty()) return 0;
    File f(std::fopen(path.c_str(), "ab"));
    // EIO stands in when the library left errno at 0, because 0 would report success.
    if (!f) return errno != 0 ? errno : EIO;
    // In append mode the position before the first write is not fixed, so the size is read after
    // seeking to the end; it counts towards the limit.
    std::fseek(f.get(), 0, SEEK_END);
    const long at = std::ftell(f.get());
    written_ = at > 0 ? at : 0;
    limit_ = max_bytes <= 0 ? static_cast<long long>(DAX_TRACE_FILE_DEFAULT_MAX_BYTES)
                            : (max_bytes < kMinimumLimit ? kMinimumLimit : max_bytes);
    file_ = std::move(f);
    path_ = path;
    mask_ = PasswordMask();
    if (written_ == 0) Put(kHeader);
    active_ = true;
    return 0;
  }

  // A stale answer does no harm, since Line tests file_ again under the mutex.
  bool Active() const { return active_.load(std::memory_order_relaxed); }

  void Line(const std::string& body) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!file_) return;
    const std::string line = UtcStamp() + ' ' + body + '\n';
    // With a limit of 4096 and 4050 bytes written, a line of 100 bytes would make 4150, so it
    // opens the next file whole instead of being split.
    if (written_ > 0 && written_ + static_cast<long long>(line.size()) > limit_) Rotate();
    Put(line);
  }

  void Bytes(const DriverState& state, std::string_view link, TraceDirection direction,
             const uint8_t* bytes, size_t n) {
    const bool outgoing = direction == TraceDirection::Out;
    const std::span<const uint8_t> view(bytes, n);
    std::vector<bool> hidden;
    {
      // The mask remembers its place in a frame between calls, so it needs the mutex. The block
      // ends before Line, which locks the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(mu_);
      hidden = mask_.Apply(outgoing, view, state.LinkPassword.size());
    }
    // FormatLine gives "hh:mm:ss.mmm dir TEXT  | HEX"; the file puts the hex
    // first, because the hex is what a reader takes back.
    const std::string formatted = FormatLine(Stamp{}, outgoing, view, hidden, state.ConvertToOem);
    // Twelve characters of time, a space, "out" and a space make 17; the zero stamp is cut off
    // here because Line adds the real one.
    constexpr size_t kHead = 17;
    // The search runs from the end because the printable text may itself contain a bar, while the
    // hex cannot.
    const size_t bar = formatted.rfind("  | ");
    const std::string text = formatted.substr(kHead, bar - kHead);
    const std::string hex = formatted.substr(bar + 4);
    Line(std::string(outgoing ? "out " : "in ") + std::string(link) + " " + hex + " | " + text);
  }

 private:
  // The caller holds mu_.
  void Put(std::string_view text) {
    // A full disk or a vanished directory only ends the trace's growth.
    if (file_ && std::fwrite(text.data(), 1, text.size(), file_.get()) == text.size()) {
      written_ += static_cast<long long>(text.size());
      std::fflush(file_.get());
    }
  }

  void Rotate() {
    // Windows does not rename an open file or rename onto an existing one, hence the closing and
    // the removal first.
    file_.reset();
    const std::string older = path_ + ".1";
    std::remove(older.c_str());
    std::rename(path_.c_str(), older.c_str());
    file_.reset(std::fopen(path_.c_str(), "wb"));
    written_ = 0;
    if (file_) Put(kHeader);
  }

  std::mutex mu_;
  std::atomic<bool> active_{false};
  File file_;
  std::string path_;
  long long written_ = 0;
  long long limit_ = DAX_TRACE_FILE_DEFAULT_MAX_BYTES;
  PasswordMask mask_;
};

Writer& TheWriter() {
  // Built on first use, so the environment initializer below can call it during static
  // initialization.
  static Writer writer;
  return writer;
}

// A client that cannot be changed is traced through its environment.
[[maybe_unused]] const int kFromEnvironment = [] {
  const char* path = std::getenv(kTraceFileVariable);
  if (path == nullptr || path[0] == '\0') return 0;
  const char* limit = std::getenv(kTraceFileLimitVariable);
  return TheWriter().Open(path, limit != nullptr ? std::atoll(limit) : 0);
}();

}  // namespace

bool FileActive() {
  return TheWriter().Active();
}

void ToFile(const DriverState& state, std::string_view link, TraceDirection direction,
            const uint8_t* bytes, size_t n) {
  if (!FileActive() || n == 0) return;
  TheWriter().Bytes(state, link, direction, bytes, n);
}

// The flag is remembered so that a connection opened before the trace was switched on leaves no
// close without its open.
TcpConnectionMark::TcpConnectionMark(const DriverState& state) : marked_(FileActive()) {
  if (!marked_) return;
  TheWriter().Line("tcp open " + state.ServerHost + ":" + std::to_string(state.ServerPort));
}

TcpConnectionMark::~TcpConnectionMark() {
  if (marked_) TheWriter().Line("tcp close");
}

void ToFileLine(const std::string& line) {
  if (FileActive()) TheWriter().Line(line);
}

}  // namespace dax::trace

extern "C" int DaxSetTraceFile(const char* path, long long max_bytes) {
  const dax::DriverLock lock(dax::DriverMutex());
  return dax::trace::TheWriter().Open(path != nullptr ? path : "", max_bytes);
}
