// What daxd counts for Prometheus: jobs by kind and final state, their
// durations, lost answers and how each was resolved, worker restarts, the
// journal's commits and syncs. The
// gauges (queue depth, register up, journal size) are read when scraped.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dax::service {

class Metrics {
 public:
  void JobEnded(const std::string& kind, const std::string& state, double seconds);
  // resolution: "confirmed" (the register said later that it was carried
  // out), "not_carried" (found not to have arrived, or made moot), or
  // "unresolved" (its job ended uncertain).
  void LostAnswer(const std::string& method, const std::string& resolution);
  void WorkerRestarted(const std::string& register_name);
  // A worker's journal commits and syncs since it last said.
  void JournalWrites(const std::string& register_name, uint64_t commits, uint64_t syncs);

  struct RegisterGauges {
    std::string name;
    bool worker_up = false;
    bool answers = false;
    size_t queue = 0;
    bool blocked = false;       // its journal does not explain it: nothing runs
    bool profile_kept = false;  // a profile that assumes something, not contradicted
    // The service's own commits and syncs of the register's journal file.
    uint64_t commits = 0, syncs = 0;
  };
  // The exposition text, with the gauges of this moment.
  std::string Render(const std::vector<RegisterGauges>& registers, int64_t journal_bytes,
                     int64_t uncertain_jobs) const;

 private:
  static constexpr double kBuckets[] = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
  struct Histogram {
    uint64_t counts[std::size(kBuckets)] = {};
    uint64_t count = 0;
    double sum = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, uint64_t> jobs_;  // (kind, state)
  std::map<std::string, Histogram> durations_;                    // by kind
  std::map<std::pair<std::string, std::string>, uint64_t> lost_;  // (method, resolution)
  std::map<std::string, uint64_t> restarts_;
  std::map<std::string, std::pair<uint64_t, uint64_t>> writes_;  // (commits, syncs) by register
};

}  // namespace dax::service
