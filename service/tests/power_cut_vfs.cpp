#include "power_cut_vfs.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace dax::service::test {

namespace {

constexpr uint32_t kMagic = 0x70637574;
constexpr int kMaxProcesses = 32;
constexpr int kMaxFiles = 8;
constexpr size_t kPathMax = 512;
constexpr uint64_t kSector = 512;
// How a process that finds the power off ends: at once, as if it had been.
constexpr int kOffExit = 137;

enum State : uint32_t { kOn, kCutting, kOff };

struct Process {
  int32_t pid;
  uint64_t start;  // the kernel's start time, so that a reused id is not taken for it
};

// One write (or truncation) no sync covered yet, as kept in a file's log.
struct Record {
  uint32_t truncate;  // 1: the file was cut to `offset` bytes
  uint32_t length;    // bytes written
  uint64_t offset;
  uint64_t old_size;  // the file's size before
  uint32_t old_length;
  uint32_t unused;
};

uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Field 22 of /proc/PID/stat, and whether the process still runs.
bool Running(int32_t pid, uint64_t* start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return false;
  std::istringstream rest(text.substr(paren + 1));
  std::string state, field;
  rest >> state;
  for (int i = 4; i < 22; ++i) rest >> field;
  uint64_t started = 0;
  rest >> started;
  if (start != nullptr) *start = started;
  return !rest.fail() && state != "Z" && state != "X";
}

bool Alive(const Process& p) {
  uint64_t start = 0;
  return p.pid > 0 && Running(p.pid, &start) && start == p.start;
}

std::string LogPath(const char* path) {
  return std::string(path) + "-unsynced";
}

}  // namespace

struct PowerCutShared {
  uint32_t magic;
  uint32_t state;  // State, read without the lock
  uint64_t points;
  uint64_t cut_at;  // 0: none
  uint64_t one_in;  // 0: no random cuts
  uint64_t seed;
  uint32_t mode;
  uint32_t cut_mode;
  uint64_t cut_point;
  uint64_t cuts;
  int32_t test;  // the process that made the control file and starts daxd
  Process processes[kMaxProcesses];
  char files[kMaxFiles][kPathMax];  // every file whose writes are kept in a log
};

namespace {

using Shared = PowerCutShared;

Shared* MapControl(int fd) {
  if (::ftruncate(fd, sizeof(Shared)) != 0) return nullptr;
  void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<Shared*>(p);
}

uint32_t LoadState(const Shared* s) {
  return __atomic_load_n(&s->state, __ATOMIC_ACQUIRE);
}
void StoreState(Shared* s, State v) {
  __atomic_store_n(&s->state, v, __ATOMIC_RELEASE);
}

// The control file's lock, between processes (flock) and threads (mutex).
// The file is opened for each hold: a daxd worker closes every descriptor it
// did not open itself.
class Locked {
 public:
  Locked(std::mutex& m, const char* path) : mutex_(m) {
    mutex_.lock();
    fd_ = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      std::fprintf(stderr, "power cut: cannot open %s: %s\n", path, std::strerror(errno));
      std::abort();
    }
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Locked() {
    ::close(fd_);  // and the lock with it
    mutex_.unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  std::mutex& mutex_;
  int fd_ = -1;
};

// What a disk keeps of one file's unsynced writes.
class Restorer {
 public:
  Restorer(const char* path, CutMode mode, uint64_t seed) : path_(path), mode_(mode), rng_(seed) {}

  void Run() {
    const std::string log_path = LogPath(path_);
    std::ifstream in(log_path, std::ios::binary);
    std::vector<Entry> entries;
    for (Entry e; in.read(reinterpret_cast<char*>(&e.r), sizeof e.r);) {
      e.old.resize(e.r.old_length);
      e.now.resize(e.r.length);
      if (!in.read(e.old.data(), e.old.size()) || !in.read(e.now.data(), e.now.size())) break;
      entries.push_back(std::move(e));
    }
    ::unlink(log_path.c_str());
    if (entries.empty()) return;
    fd_ = ::open(path_, O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;  // deleted since: nothing to keep
    // Back to what the last sync covered...
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (e->r.truncate != 0) {
        Truncate(e->r.old_size);
        Write(e->r.offset, e->old.data(), e->old.size());
      } else {
        Write(e->r.offset, e->old.data(), e->old.size());
        Truncate(e->r.old_size);
      }
    }
    // ...and forward by what the disk had written out of its cache.
    const size_t torn = mode_ == CutMode::Torn ? Draw(entries.size()) : 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (mode_ == CutMode::Drop || (mode_ == CutMode::Torn && i > torn)) break;
      if (e.r.truncate != 0) {
        if (mode_ == CutMode::Reorder ? Draw(2) == 1 : i < torn) Truncate(e.r.offset);
        continue;
      }
      // The write in sectors of the device, each carried or not.
      std::vector<std::pair<uint64_t, uint64_t>> pieces;  // offset in the write, length
      for (uint64_t at = 0; at < e.r.length;) {
        const uint64_t end = std::min<uint64_t>(
            e.r.length, (e.r.offset + at) / kSector * kSector + kSector - e.r.offset);
        pieces.emplace_back(at, end - at);
        at = end;
      }
      const size_t keep = mode_ == CutMode::Torn && i == torn ? Draw(pieces.size()) : pieces.size();
      for (size_t k = 0; k < pieces.size(); ++k) {
        const bool carried = mode_ == CutMode::Reorder ? Draw(2) == 1 : k < keep;
        if (carried)
          Write(e.r.offset + pieces[k].first, e.now.data() + pieces[k].first, pieces[k].second);
      }
    }
    ::close(fd_);
  }

 private:
  struct Entry {
    Record r{};
    std::vector<char> old, now;
  };
  size_t Draw(size_t n) {
    rng_ = Mix(rng_);
    return n == 0 ? 0 : static_cast<size_t>(rng_ % n);
  }
  void Write(uint64_t offset, const char* data, size_t n) {
    if (n > 0 && ::pwrite(fd_, data, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n))
      std::fprintf(stderr, "power cut: cannot restore %s: %s\n", path_, std::strerror(errno));
  }
  void Truncate(uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      std::fprintf(stderr, "power cut: cannot truncate %s: %s\n", path_, std::strerror(errno));
  }
  const char* path_;
  CutMode mode_;
  uint64_t rng_;
  int fd_ = -1;
};

// The layer as installed in a daxd process.
struct Layer {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  Shared* shared = nullptr;
  // Constant-initialized: the layer is installed before main(), before
  // any dynamic initializer of this file may have run.
  char control[kPathMax] = {};
  std::mutex mutex;
};
constinit Layer g_layer;

[[noreturn]] void Die() {
  ::_exit(kOffExit);
}

// Held while a write or a sync goes to a file: a cut never finds one
// half-way, and the cutter keeps it until it is gone.
class Point {
 public:
  Point() : lock_(g_layer.mutex, g_layer.control) {
    if (LoadState(g_layer.shared) != kOn) Die();
  }

  // Counts this point, and cuts the power instead of carrying it out when
  // it is the one.
  void Count() {
    Shared* s = g_layer.shared;
    const uint64_t n = ++s->points;
    const bool armed = s->cut_at == n || (s->one_in > 0 && Mix(s->seed ^ n) % s->one_in == 0);
    if (armed) Cut(n);
  }

 private:
  [[noreturn]] static void Cut(uint64_t n) {
    Shared* s = g_layer.shared;
    StoreState(s, kCutting);
    const uint64_t seed = Mix(s->seed ^ (n * 0x100000001b3ULL));
    CutMode mode = static_cast<CutMode>(s->mode);
    if (mode == CutMode::Any) mode = static_cast<CutMode>(Mix(seed) % 3);
    // Everyone else first: nothing more goes to the register after the cut.
    // The parent last, since a worker dies with it.
    const Process* parent = nullptr;
    for (const Process& p : s->processes) {
      if (p.pid == ::getppid())
        parent = &p;
      else if (p.pid != ::getpid() && Alive(p))
        ::kill(p.pid, SIGKILL);
    }
    for (int i = 0; i < kMaxFiles && s->files[i][0] != '\0'; ++i) {
      Restorer(s->files[i], mode, seed + static_cast<uint64_t>(i)).Run();
      // The index of the log is shared memory: gone with the power.
      ::unlink((std::string(s->files[i]) + "-shm").c_str());
    }
    s->cut_point = n;
    s->cut_mode = static_cast<uint32_t>(mode);
    ++s->cuts;
    s->cut_at = 0;
    StoreState(s, kOff);
    if (parent != nullptr && Alive(*parent)) ::kill(parent->pid, SIGKILL);
    Die();
  }
  Locked lock_;
};

// Dies once the power is off, but never before the cutter is done: a daxd
// dying takes its workers with it, the cutter among them.
void DieIfOff() {
  if (LoadState(g_layer.shared) == kOn) return;
  Point wait_for_the_cutter;
  Die();
}

// A file of the layer: the real one follows this struct.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  int log;  // -1: not kept (temporary files)
};

sqlite3_file* Real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}

bool AppendRecord(int log, const Record& r, const void* old, const void* now) {
  std::vector<char> buf(sizeof r + r.old_length + r.length);
  std::memcpy(buf.data(), &r, sizeof r);
  if (r.old_length > 0) std::memcpy(buf.data() + sizeof r, old, r.old_length);
  if (r.length > 0) std::memcpy(buf.data() + sizeof r + r.old_length, now, r.length);
  return ::write(log, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
}

int Close(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  if (file->log >= 0) ::close(file->log);
  return file->real->pMethods->xClose(file->real);
}

int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
  DieIfOff();
  return Real(f)->pMethods->xRead(Real(f), buf, n, offset);
}

// Logs what a write or a truncation is about to replace.
bool LogChange(sqlite3_file* real, int log, Record r, const void* now) {
  sqlite3_int64 size = 0;
  if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) return false;
  r.old_size = static_cast<uint64_t>(size);
  const uint64_t end = r.truncate != 0 ? r.old_size : r.offset + r.length;
  if (r.truncate != 0 && r.old_size <= r.offset) return true;  // nothing cut off
  r.old_length =
      static_cast<uint32_t>(r.offset < r.old_size ? std::min(end, r.old_size) - r.offset : 0);
  std::vector<char> old(r.old_length);
  if (r.old_length > 0 && real->pMethods->xRead(real, old.data(), static_cast<int>(r.old_length),
                                                static_cast<sqlite3_int64>(r.offset)) != SQLITE_OK)
    return false;
  return AppendRecord(log, r, old.data(), now);
}

// A write or a truncation: counted, logged, then carried out.
template <class Apply>
int Change(sqlite3_file* f, const Record& r, const void* now, int error, Apply apply) {
  File* file = reinterpret_cast<File*>(f);
  if (file->log < 0) return apply(file->real);
  Point point;
  point.Count();
  if (!LogChange(file->real, file->log, r, now)) return error;
  return apply(file->real);
}

int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
  const Record r{0, static_cast<uint32_t>(n), static_cast<uint64_t>(offset), 0, 0, 0};
  return Change(f, r, buf, SQLITE_IOERR_WRITE,
                [&](sqlite3_file* real) { return real->pMethods->xWrite(real, buf, n, offset); });
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  const Record r{1, 0, static_cast<uint64_t>(size), 0, 0, 0};
  return Change(f, r, nullptr, SQLITE_IOERR_TRUNCATE,
                [&](sqlite3_file* real) { return real->pMethods->xTruncate(real, size); });
}

int Sync(sqlite3_file* f, int flags) {
  File* file = reinterpret_cast<File*>(f);
  sqlite3_file* real = file->real;
  if (file->log < 0) return real->pMethods->xSync(real, flags);
  Point point;
  point.Count();
  const int rc = real->pMethods->xSync(real, flags);
  // Whoever synced, the disk now holds every write to the file before it.
  if (rc == SQLITE_OK && ::ftruncate(file->log, 0) != 0) return SQLITE_IOERR_FSYNC;
  return rc;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
  DieIfOff();
  return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
  return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  DieIfOff();
  return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  DieIfOff();
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
  Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int remove) {
  return Real(f)->pMethods->xShmUnmap(Real(f), remove);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int n, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), offset, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return Real(f)->pMethods->xUnfetch(Real(f), offset, p);
}

const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

void Remember(const char* path) {
  Shared* s = g_layer.shared;
  for (int i = 0; i < kMaxFiles; ++i) {
    if (std::strncmp(s->files[i], path, kPathMax) == 0) return;
    if (s->files[i][0] == '\0') {
      std::snprintf(s->files[i], kPathMax, "%s", path);
      return;
    }
  }
  std::fprintf(stderr, "power cut: too many files\n");
  std::abort();
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->log = -1;
  const bool kept =
      name != nullptr &&
      (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  if (kept) {
    if (std::strlen(name) >= kPathMax) return SQLITE_CANTOPEN;
    Point point;
    Remember(name);
    file->log = ::open(LogPath(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file->log < 0) return SQLITE_CANTOPEN;
  }
  const int rc = g_layer.real->xOpen(g_layer.real, name, file->real, flags, out_flags);
  if (file->real->pMethods == nullptr) {
    if (file->log >= 0) ::close(file->log);
    return rc;
  }
  file->base.pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  {
    // A file gone takes its unsynced writes along: nothing to restore.
    Point point;
    ::unlink(LogPath(name).c_str());
  }
  return g_layer.real->xDelete(g_layer.real, name, sync_dir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_layer.real->xAccess(g_layer.real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_layer.real->xFullPathname(g_layer.real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) {
  return g_layer.real->xDlOpen(g_layer.real, name);
}
void DlError(sqlite3_vfs*, int n, char* out) {
  g_layer.real->xDlError(g_layer.real, n, out);
}
void (*DlSym(sqlite3_vfs*, void* lib, const char* name))(void) {
  return g_layer.real->xDlSym(g_layer.real, lib, name);
}
void DlClose(sqlite3_vfs*, void* lib) {
  g_layer.real->xDlClose(g_layer.real, lib);
}
int Randomness(sqlite3_vfs*, int n, char* out) {
  return g_layer.real->xRandomness(g_layer.real, n, out);
}
int SleepFor(sqlite3_vfs*, int us) {
  return g_layer.real->xSleep(g_layer.real, us);
}
int CurrentTime(sqlite3_vfs*, double* out) {
  return g_layer.real->xCurrentTime(g_layer.real, out);
}
int LastError(sqlite3_vfs*, int n, char* out) {
  return g_layer.real->xGetLastError(g_layer.real, n, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_layer.real->xCurrentTimeInt64(g_layer.real, out);
}

// Takes a slot, unless the process is a worker started by a daxd that the
// power already took: it would outlive its register's lock holder.
void Register() {
  Locked lock(g_layer.mutex, g_layer.control);
  bool parent_known = ::getppid() == g_layer.shared->test;
  for (const Process& p : g_layer.shared->processes)
    parent_known = parent_known || (p.pid == ::getppid() && Alive(p));
  if (!parent_known) Die();
  uint64_t start = 0;
  Running(::getpid(), &start);
  for (Process& p : g_layer.shared->processes) {
    if (!Alive(p)) {
      p = {::getpid(), start};
      return;
    }
  }
  std::fprintf(stderr, "power cut: too many processes\n");
  std::abort();
}

}  // namespace

const char* CutModeName(CutMode mode) {
  switch (mode) {
    case CutMode::Drop:
      return "drop";
    case CutMode::Torn:
      return "torn";
    case CutMode::Reorder:
      return "reorder";
    case CutMode::Any:
      return "any";
  }
  return "?";
}

bool InstallPowerCutVfs(const char* control) {
  if (control == nullptr || *control == '\0') return false;
  if (std::strlen(control) >= kPathMax) ::_exit(2);
  std::snprintf(g_layer.control, kPathMax, "%s", control);
  const int fd = ::open(control, O_RDWR | O_CLOEXEC);
  g_layer.shared = fd >= 0 ? MapControl(fd) : nullptr;
  if (fd >= 0) ::close(fd);  // the mapping stays
  if (g_layer.shared == nullptr || g_layer.shared->magic != kMagic) {
    std::fprintf(stderr, "power cut: cannot use the control file %s\n", control);
    ::_exit(2);
  }
  DieIfOff();
  g_layer.real = sqlite3_vfs_find(nullptr);
  if (g_layer.real == nullptr || g_layer.real->iVersion < 2) ::_exit(2);
  g_layer.vfs = {2,
                 static_cast<int>(sizeof(File)) + g_layer.real->szOsFile,
                 g_layer.real->mxPathname,
                 nullptr,
                 "powercut",
                 nullptr,
                 Open,
                 Delete,
                 Access,
                 FullPathname,
                 DlOpen,
                 DlError,
                 DlSym,
                 DlClose,
                 Randomness,
                 SleepFor,
                 CurrentTime,
                 LastError,
                 CurrentTimeInt64,
                 nullptr,
                 nullptr,
                 nullptr};
  Register();
  return sqlite3_vfs_register(&g_layer.vfs, 1) == SQLITE_OK;
}

PowerCut::PowerCut(const std::string& control) : path_(control) {
  fd_ = ::open(control.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  shared_ = fd_ >= 0 ? MapControl(fd_) : nullptr;
  if (shared_ == nullptr) throw std::runtime_error("cannot make the control file " + control);
  std::memset(static_cast<void*>(shared_), 0, sizeof(PowerCutShared));
  shared_->magic = kMagic;
  shared_->test = ::getpid();
}

PowerCut::~PowerCut() {
  if (shared_ != nullptr) ::munmap(shared_, sizeof(PowerCutShared));
  if (fd_ >= 0) ::close(fd_);
}

namespace {
std::mutex g_test_mutex;
}

uint64_t PowerCut::Points() const {
  Locked lock(g_test_mutex, path_.c_str());
  return shared_->points;
}

void PowerCut::CutAt(uint64_t at, CutMode mode, uint64_t seed) {
  Locked lock(g_test_mutex, path_.c_str());
  shared_->cut_at = at;
  shared_->one_in = 0;
  shared_->mode = static_cast<uint32_t>(mode);
  shared_->seed = seed;
}

void PowerCut::CutAtRandom(uint64_t one_in, uint64_t seed) {
  Locked lock(g_test_mutex, path_.c_str());
  shared_->cut_at = 0;
  shared_->one_in = one_in;
  shared_->mode = static_cast<uint32_t>(CutMode::Any);
  shared_->seed = seed;
}

void PowerCut::Disarm() {
  Locked lock(g_test_mutex, path_.c_str());
  shared_->cut_at = 0;
  shared_->one_in = 0;
}

bool PowerCut::Off() const {
  return LoadState(shared_) == kOff;
}
bool PowerCut::On() const {
  return LoadState(shared_) == kOn;
}

uint64_t PowerCut::CutPoint() const {
  Locked lock(g_test_mutex, path_.c_str());
  return shared_->cut_point;
}

CutMode PowerCut::CutKind() const {
  Locked lock(g_test_mutex, path_.c_str());
  return static_cast<CutMode>(shared_->cut_mode);
}

uint64_t PowerCut::Cuts() const {
  Locked lock(g_test_mutex, path_.c_str());
  return shared_->cuts;
}

bool PowerCut::WaitAllGone(std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool any = false;
    {
      Locked lock(g_test_mutex, path_.c_str());
      for (const Process& p : shared_->processes) any = any || Alive(p);
    }
    if (!any) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

void PowerCut::PowerOn() {
  Locked lock(g_test_mutex, path_.c_str());
  shared_->cut_at = 0;
  StoreState(shared_, kOn);
}

}  // namespace dax::service::test
