// The service's side of the journal: one SQLite file per register, so that
// no register waits for another's writes, and a catalogue file at the
// configured path that hands out job numbers. What spans registers is done
// here: an Idempotency-Key is unique across all of them, a job is found by
// its number alone, and the job list is one list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal.h"

namespace dax::service {

class JournalSet {
 public:
  // Opens the catalogue at path and every register's file beside it,
  // creating what is missing; the jobs of a journal kept in one file are
  // first moved into their registers' files. Throws std::runtime_error
  // with the reason.
  JournalSet(const std::string& path, const std::vector<std::string>& registers);
  JournalSet(const JournalSet&) = delete;
  JournalSet& operator=(const JournalSet&) = delete;

  // The file of a register's jobs. Register names are letters, digits, '-'
  // and '_', so the name cannot lead out of the folder.
  static std::string RegisterFile(const std::string& path, const std::string& name);

  // Throws JournalLost once the catalogue or the register's file is not the
  // one opened.
  void CheckFile(const std::string& register_name);
  // As Journal::CreateJob, with the key looked for in every register's file.
  CreateOutcome CreateJob(const std::string& register_name, const std::string& kind,
                          const std::string& key, const std::string& request_hash,
                          const nlohmann::json& plan);
  std::optional<JobRecord> Job(int64_t id);
  std::vector<StepRecord> Steps(const JobRecord& job);
  // As Journal::RecentJobs, over every register.
  std::vector<JobRecord> RecentJobs(int limit, int64_t before, const JobFilter& filter);

  // A register's journal for reads, under its lock; f(Journal&).
  template <class F>
  auto Read(const std::string& register_name, F f) {
    Connections& files = FilesOf(register_name);
    std::lock_guard lock(files.read_mutex);
    return f(*files.read);
  }
  // A register's journal for writes, under its lock; f(Journal&).
  template <class F>
  auto Write(const std::string& register_name, F f) {
    Connections& files = FilesOf(register_name);
    std::lock_guard lock(files.write_mutex);
    return f(*files.write);
  }

  void ExpireKeys(int64_t max_age_ms);
  // Every register's file, configured or not.
  std::vector<std::string> Files() const;
  // This process's commits and syncs of a register's file.
  std::pair<uint64_t, uint64_t> Writes(const std::string& register_name);
  // The size of every file with its write-ahead log.
  int64_t Bytes() const;

 private:
  // Two connections per file: a read never waits behind a write's lock.
  struct Connections {
    std::string path;
    std::unique_ptr<Journal> write, read;
    std::mutex write_mutex, read_mutex;
  };
  Connections& FilesOf(const std::string& register_name);
  int64_t NextJobId();

  std::string path_;
  std::unique_ptr<Journal> catalogue_;
  std::mutex catalogue_mutex_;
  std::map<std::string, std::unique_ptr<Connections>> files_;  // by register, fixed after start
  // Job numbers are handed out from a block kept in the catalogue, so that a
  // number is never given twice, even for a register no longer configured.
  int64_t next_id_ = 1, reserved_to_ = 0;
  // One lock per group of keys: two requests with one key are taken in
  // turn, requests with different keys seldom wait.
  std::array<std::mutex, 16> key_mutexes_;
};

}  // namespace dax::service
