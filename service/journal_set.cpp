#include "journal_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "config.h"

namespace dax::service {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNextJobKey = "next_job_id";
constexpr int64_t kJobIdBlock = 1000;

bool ReadsAsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string JournalSet::RegisterFile(const std::string& path, const std::string& name) {
  return path + "." + name + ".db";
}

JournalSet::JournalSet(const std::string& path, const std::vector<std::string>& registers)
    : path_(path) {
  catalogue_ = std::make_unique<Journal>(path);
  // A journal that held every register in this one file: each register's
  // rows are copied to its own file, durably, and only then removed here, so
  // a crash between the two leaves them in both and the next start copies
  // nothing twice.
  std::vector<std::string> names = registers;
  auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  const std::vector<std::string> held = catalogue_->RegisterNames();
  for (const std::string& name : held) add(name);
  // A register no longer configured keeps its file: its jobs are still
  // listed and its keys still known.
  const fs::path configured(path);
  const std::string base = configured.filename().string() + ".";
  const fs::path folder = configured.has_parent_path() ? configured.parent_path() : fs::path(".");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    constexpr std::string_view kEnd = ".db";
    if (file.size() <= base.size() + kEnd.size() || file.rfind(base, 0) != 0 ||
        !file.ends_with(kEnd))
      continue;
    const std::string name = file.substr(base.size(), file.size() - base.size() - kEnd.size());
    if (ValidRegisterName(name)) add(name);
  }
  int64_t largest = catalogue_->LargestJobId();
  for (const std::string& name : names) {
    auto files = std::make_unique<Connections>();
    files->path = RegisterFile(path, name);
    files->write = std::make_unique<Journal>(files->path);
    if (std::find(held.begin(), held.end(), name) != held.end()) {
      files->write->CopyRegisterFrom(path, name);
      catalogue_->DropRegister(name);
    }
    files->read = std::make_unique<Journal>(files->path, Journal::Mode::Existing);
    largest = std::max(largest, files->write->LargestJobId());
    files_[name] = std::move(files);
  }
  const std::string kept = catalogue_->Meta(kNextJobKey);
  next_id_ = std::max(largest + 1, ReadsAsNumber(kept) ? int64_t{std::stoll(kept)} : int64_t{1});
  reserved_to_ = next_id_ - 1;
}

JournalSet::Connections& JournalSet::FilesOf(const std::string& register_name) {
  const auto it = files_.find(register_name);
  if (it == files_.end())
    throw std::invalid_argument("no journal for the register " + register_name);
  return *it->second;
}

int64_t JournalSet::NextJobId() {
  std::lock_guard lock(catalogue_mutex_);
  if (next_id_ > reserved_to_) {
    // The block is written before a number of it is given.
    catalogue_->SetMeta(kNextJobKey, std::to_string(next_id_ + kJobIdBlock));
    reserved_to_ = next_id_ + kJobIdBlock - 1;
  }
  return next_id_++;
}

void JournalSet::CheckFile(const std::string& register_name) {
  {
    std::lock_guard lock(catalogue_mutex_);
    catalogue_->CheckFile();
  }
  // On the read connection: a status page never waits behind a write.
  Read(register_name, [](Journal& j) { j.CheckFile(); });
}

CreateOutcome JournalSet::CreateJob(const std::string& register_name, const std::string& kind,
                                    const std::string& key, const std::string& request_hash,
                                    const nlohmann::json& plan) {
  std::unique_lock<std::mutex> key_lock;
  if (!key.empty()) {
    key_lock = std::unique_lock(key_mutexes_[std::hash<std::string>{}(key) % key_mutexes_.size()]);
    // The key given for another register: its job, as one file would have
    // answered. Its own register's file answers in its own transaction.
    for (auto& [name, files] : files_) {
      if (name == register_name) continue;
      std::optional<std::pair<int64_t, std::string>> found;
      {
        std::lock_guard lock(files->read_mutex);
        found = files->read->KeyedJob(key);
      }
      if (found) {
        CreateOutcome out;
        out.id = found->first;
        out.kind =
            found->second == request_hash ? CreateOutcome::Existing : CreateOutcome::Conflict;
        return out;
      }
    }
  }
  return Write(register_name, [&](Journal& j) {
    // A number taken under the register's lock: its jobs are numbered in
    // the order they were made, which is the order they run in.
    return j.CreateJob(register_name, kind, key, request_hash, plan, NextJobId());
  });
}

std::optional<JobRecord> JournalSet::Job(int64_t id) {
  for (auto& [name, files] : files_) {
    std::lock_guard lock(files->read_mutex);
    if (auto job = files->read->Job(id)) return job;
  }
  return std::nullopt;
}

std::vector<StepRecord> JournalSet::Steps(const JobRecord& job) {
  return Read(job.register_name, [&](Journal& j) { return j.Steps(job.id); });
}

std::vector<JobRecord> JournalSet::RecentJobs(int limit, int64_t before, const JobFilter& filter) {
  std::vector<JobRecord> all;
  for (auto& [name, files] : files_) {
    if (!filter.register_name.empty() && filter.register_name != name) continue;
    std::vector<JobRecord> some;
    {
      std::lock_guard lock(files->read_mutex);
      some = files->read->RecentJobs(limit, before, filter);
    }
    std::move(some.begin(), some.end(), std::back_inserter(all));
  }
  // The order each file gives: on the first page the uncertain ones first,
  // then newest first.
  std::sort(all.begin(), all.end(), [&](const JobRecord& a, const JobRecord& b) {
    const bool ua = before == 0 && a.state == kUncertain, ub = before == 0 && b.state == kUncertain;
    if (ua != ub) return ua;
    return a.id > b.id;
  });
  if (static_cast<int>(all.size()) > limit) all.resize(static_cast<size_t>(std::max(limit, 0)));
  return all;
}

void JournalSet::ExpireKeys(int64_t max_age_ms) {
  for (auto& [name, files] : files_) {
    std::lock_guard lock(files->write_mutex);
    files->write->ExpireKeys(max_age_ms);
  }
}

std::pair<uint64_t, uint64_t> JournalSet::Writes(const std::string& register_name) {
  const Journal& journal = *FilesOf(register_name).write;
  return {journal.Commits(), journal.Syncs()};
}

std::vector<std::string> JournalSet::Files() const {
  std::vector<std::string> paths;
  for (const auto& [name, files] : files_) paths.push_back(files->path);
  return paths;
}

int64_t JournalSet::Bytes() const {
  int64_t bytes = 0;
  auto add = [&](const std::string& path) {
    for (const char* suffix : {"", "-wal"}) {
      struct stat st {};
      if (::stat((path + suffix).c_str(), &st) == 0) bytes += st.st_size;
    }
  };
  add(path_);
  for (const auto& [name, files] : files_) add(files->path);
  return bytes;
}

}  // namespace dax::service
