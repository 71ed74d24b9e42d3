/*
 * Adds up event counts in memory and writes them out in the Prometheus text format. The event
 * methods each add to a map keyed by label values, and Render reads those maps under the same
 * mutex, so one scrape never sees a half-made update. Gauges are not stored: the caller passes
 * them to Render. Per-register series follow the list of registers passed in, so a count kept
 * under a name absent from that list is not printed.
 */
#include "metrics.h"

#include <cstdio>
#include <sstream>

namespace dax::service {
namespace {

// 17 significant digits let a double be read back exactly, at the price of longer text: 0.25 stays
// 0.25, but 0.1 prints as 0.10000000000000001. The longest result fits the 32 bytes.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Label values are register names, kinds, states and method names: none
// holds a quote or a backslash, but the format wants them escaped.
std::string Label(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    // A raw newline would end the sample line, so it is replaced by two characters, and continue
    // keeps the original out.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Goes once before a metric's samples. The help text is written unescaped, so it must hold no
// newline or backslash.
void Header(std::ostringstream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

void Metrics::JobEnded(const std::string& kind, const std::string& state, double seconds) {
  std::lock_guard lock(mutex_);
  ++jobs_[{kind, state}];
  Histogram& h = durations_[kind];
  // Buckets are cumulative, as the format wants: a job adds to each bound it does not exceed. 0.3
  // s counts in the seven from 0.5 to 60, exactly 0.5 s in the same seven, and 75 s in none, only
  // in count.
  for (size_t i = 0; i < std::size(kBuckets); ++i)
    if (seconds <= kBuckets[i]) ++h.counts[i];
  ++h.count;
  h.sum += seconds;
}

void Metrics::LostAnswer(const std::string& method, const std::string& resolution) {
  std::lock_guard lock(mutex_);
  ++lost_[{method, resolution}];
}

void Metrics::WorkerRestarted(const std::string& register_name) {
  std::lock_guard lock(mutex_);
  ++restarts_[register_name];
}

// Takes increases, not running totals: a total passed twice would be counted twice.
void Metrics::JournalWrites(const std::string& register_name, uint64_t commits, uint64_t syncs) {
  std::lock_guard lock(mutex_);
  // A name seen for the first time starts at zero for both; c and s refer into the map, so the
  // additions stay there.
  auto& [c, s] = writes_[register_name];
  c += commits;
  s += syncs;
}

std::string Metrics::Render(const std::vector<RegisterGauges>& registers, int64_t journal_bytes,
                            int64_t uncertain_jobs) const {
  std::lock_guard lock(mutex_);
  std::ostringstream out;
  Header(out, "daxd_jobs_total", "counter", "Jobs ended, by kind and final state.");
  for (const auto& [key, n] : jobs_)
    out << "daxd_jobs_total{kind=\"" << Label(key.first) << "\",state=\"" << Label(key.second)
        << "\"} " << n << '\n';
  Header(out, "daxd_job_duration_seconds", "histogram", "Time from a job's start to its end.");
  for (const auto& [kind, h] : durations_) {
    const std::string k = "kind=\"" + Label(kind) + "\"";
    for (size_t i = 0; i < std::size(kBuckets); ++i)
      out << "daxd_job_duration_seconds_bucket{" << k << ",le=\"" << Number(kBuckets[i]) << "\"} "
          << h.counts[i] << '\n';
    // The +Inf bucket is the count itself, which also covers jobs longer than the last bound.
    out << "daxd_job_duration_seconds_bucket{" << k << ",le=\"+Inf\"} " << h.count << '\n';
    out << "daxd_job_duration_seconds_sum{" << k << "} " << Number(h.sum) << '\n';
    out << "daxd_job_duration_seconds_count{" << k << "} " << h.count << '\n';
  }
  Header(out, "daxd_lost_answers_total", "counter",
         "Steps whose answer was lost, by method and by how the step was resolved.");
  for (const auto& [key, n] : lost_)
    out << "daxd_lost_answers_total{method=\"" << Label(key.first) << "\",resolution=\""
        << Label(key.second) << "\"} " << n << '\n';
  Header(out, "daxd_uncertain_jobs", "gauge", "Jobs waiting for an operator to resolve them.");
  out << "daxd_uncertain_jobs " << uncertain_jobs << '\n';
  Header(out, "daxd_queue_depth", "gauge", "Unfinished jobs of each register.");
  // One loop per metric, not per register, because the format wants a metric's samples together
  // under its header.
  for (const RegisterGauges& r : registers)
    out << "daxd_queue_depth{register=\"" << Label(r.name) << "\"} " << r.queue << '\n';
  Header(out, "daxd_worker_restarts_total", "counter", "Workers started again after an exit.");
  for (const RegisterGauges& r : registers) {
    // A register that never restarted still gets a 0, so its series exists before the first
    // restart. find is used since Render is const and must not insert.
    const auto it = restarts_.find(r.name);
    out << "daxd_worker_restarts_total{register=\"" << Label(r.name) << "\"} "
        << (it != restarts_.end() ? it->second : 0) << '\n';
  }
  Header(out, "daxd_worker_up", "gauge", "1 while the register's worker runs and beats.");
  for (const RegisterGauges& r : registers)
    out << "daxd_worker_up{register=\"" << Label(r.name) << "\"} " << (r.worker_up ? 1 : 0) << '\n';
  Header(out, "daxd_register_up", "gauge", "1 while the register answers.");
  for (const RegisterGauges& r : registers)
    out << "daxd_register_up{register=\"" << Label(r.name) << "\"} " << (r.answers ? 1 : 0) << '\n';
  Header(out, "daxd_register_blocked", "gauge",
         "1 while the register waits for an operator to confirm what it is.");
  for (const RegisterGauges& r : registers)
    out << "daxd_register_blocked{register=\"" << Label(r.name) << "\"} " << (r.blocked ? 1 : 0)
        << '\n';
  Header(out, "daxd_register_profile_in_use", "gauge",
         "1 while a profile of the register's model is used; 0 on unknown, or once contradicted.");
  for (const RegisterGauges& r : registers)
    out << "daxd_register_profile_in_use{register=\"" << Label(r.name) << "\"} "
        << (r.profile_kept ? 1 : 0) << '\n';
  // Gives a pair of zeros for a register whose worker has reported no writes yet.
  const auto written = [&](const RegisterGauges& r) {
    const auto it = writes_.find(r.name);
    return it != writes_.end() ? it->second : std::pair<uint64_t, uint64_t>{};
  };
  Header(out, "daxd_journal_commits_total", "counter",
         "Commits to each register's journal file, by its worker and the service.");
  // Two sources make one counter: 40 commits reported by the worker and 2 of the service's own
  // print as 42. The service's part must also only grow, or the counter would seem to reset.
  for (const RegisterGauges& r : registers)
    out << "daxd_journal_commits_total{register=\"" << Label(r.name) << "\"} "
        << written(r).first + r.commits << '\n';
  Header(
      out, "daxd_journal_syncs_total", "counter",
      "Syncs to disk of each register's journal file: the writes a machine crash must not lose.");
  for (const RegisterGauges& r : registers)
    out << "daxd_journal_syncs_total{register=\"" << Label(r.name) << "\"} "
        << written(r).second + r.syncs << '\n';
  Header(out, "daxd_journal_bytes", "gauge", "The journal's size with its write-ahead log.");
  out << "daxd_journal_bytes " << journal_bytes << '\n';
  return out.str();
}

}  // namespace dax::service
