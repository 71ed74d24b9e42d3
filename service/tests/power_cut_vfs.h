// A power cut for SQLite: a file layer over the default one that counts the
// journal's writes and syncs, remembers on disk what each write replaced
// since its file's last sync, and at a chosen or random count turns the power
// off: every process that uses the journal dies at once, and the files keep
// only what a disk could have kept: what was synced, plus nothing, a torn
// prefix, or any subset of the later writes. SIGKILL keeps every write the
// process handed to the kernel; this does not.
//
// The undone writes are kept in a log beside each file, not in memory,
// because daxd's processes share the journal and read each other's writes
// before any sync. All processes meet in a control file (shared memory) that
// holds the counter, the armed cut and the processes to stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dax::service::test {

// The environment variable that names the control file; only the test
// build of daxd (daxd_power_cut) reads it.
inline constexpr const char* kPowerCutEnv = "DAXD_POWER_CUT";

// What the disk keeps of the writes no sync covered.
enum class CutMode : uint32_t {
  Drop,     // none of them
  Torn,     // those before one write, and the leading sectors of that one
  Reorder,  // any subset of their sectors, as a disk that wrote them out of order
  Any,      // one of the three, from the seed
};
const char* CutModeName(CutMode mode);

// Makes the layer SQLite's default in this process when control names a
// control file; false (and nothing changed) otherwise. Exits the process when
// the file cannot be used, so that a test never runs unprotected.
bool InstallPowerCutVfs(const char* control);

struct PowerCutShared;  // the control file's layout

// The test's side of the control file.
class PowerCut {
 public:
  // Creates the control file (or opens it afresh): power on, nothing armed.
  explicit PowerCut(const std::string& control);
  ~PowerCut();
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // Writes and syncs counted so far, by all processes.
  uint64_t Points() const;
  // Cuts instead of carrying out point number `at` (counted from the start).
  void CutAt(uint64_t at, CutMode mode, uint64_t seed);
  // Cuts at each point with chance 1/one_in, drawn from the seed.
  void CutAtRandom(uint64_t one_in, uint64_t seed);
  void Disarm();
  // True once a cut is complete: the files hold what the disk kept.
  bool Off() const;
  // True while no cut has begun.
  bool On() const;
  // The point and the mode of the last cut.
  uint64_t CutPoint() const;
  CutMode CutKind() const;
  uint64_t Cuts() const;
  // Waits until no process that used the layer runs; false on time-out.
  bool WaitAllGone(std::chrono::milliseconds timeout) const;
  // Power on again for the next daxd, keeping the count and nothing armed.
  void PowerOn();

 private:
  std::string path_;
  PowerCutShared* shared_ = nullptr;
  int fd_ = -1;
};

}  // namespace dax::service::test
