// daxd and daxemu as a test runs them: real processes on loopback and a
// pseudo-terminal, driven over real HTTP.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "daxd_paths.h"
#include "support/test_support.h"

namespace dax::service::test {

using nlohmann::json;
using namespace std::chrono_literals;

inline constexpr auto kStartWait = 15s;

struct Reply {
  int status = 0;
  json body;
  httplib::Headers headers;
  std::string raw;
};

// A fresh directory under the build tree's temp area, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "daxd-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using ::dax::test::ReadFile;

// The register locks of every daxd this test program starts: one directory,
// so that two of them on one register meet, and under the temporary area.
inline const std::string& RuntimeDir() {
  static TempDir dir;
  return dir.path();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A token or a key: daxd refuses one that others may read.
inline void WriteSecret(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// daxemu with its tape in a file.
class Emulator {
 public:
  Emulator(const std::string& tape, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--tcp", "127.0.0.1:0", "--pty", "--charset",
                                     "auto",  "--tape",      tape};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(DAXD_TEST_DAXEMU, args);
    auto tcp = process_->WaitForLine("tcp 127.0.0.1:", kStartWait);
    auto pty = process_->WaitForLine("serial ", kStartWait);
    if (!tcp || !pty) throw std::runtime_error("daxemu did not start: " + process_->Output());
    port = std::stoi(*tcp);
    serial = *pty;
  }
  void Kill() { process_->Stop(SIGKILL); }
  ChildProcess& process() { return *process_; }
  int port = 0;
  std::string serial;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// daxd on a free loopback port.
class Daxd {
 public:
  // program: daxd itself, or what runs it (its arguments then start with daxd's path).
  Daxd(std::vector<std::string> args, std::vector<std::string> env = {},
       const std::string& program = DAXD_TEST_DAXD, const std::string& host = "127.0.0.1") {
    env.push_back("RUNTIME_DIRECTORY=" + RuntimeDir());
    // The emulator's own profile, where a register names none.
    if (std::find(args.begin(), args.end(), "--profile") == args.end())
      args.insert(args.end(), {"--profile", std::string(DAXD_TEST_PROFILES) + "/daxemu.json"});
    process_ = std::make_unique<ChildProcess>(program, args, env);
    auto http = process_->WaitForLine("http " + host + ":", kStartWait);
    if (!http) throw std::runtime_error("daxd did not start: " + process_->Output());
    port = std::stoi(*http);
  }
  ChildProcess& process() { return *process_; }
  void Kill() { process_->Stop(SIGKILL); }

  Reply Send(const std::string& method, const std::string& path, const std::string& body = "",
             httplib::Headers headers = {}, const std::string& type = "application/json") {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    httplib::Result r = method == "GET"       ? client.Get(path, headers)
                        : method == "OPTIONS" ? client.Options(path, headers)
                        : method == "PUT"     ? client.Put(path, headers, body, type)
                        : method == "DELETE"  ? client.Delete(path, headers, body, type)
                                              : client.Post(path, headers, body, type);
    Reply reply;
    if (!r) return reply;
    reply.status = r->status;
    reply.headers = r->headers;
    reply.raw = r->body;
    reply.body = json::parse(r->body, nullptr, false);
    return reply;
  }
  Reply Get(const std::string& path) { return Send("GET", path); }
  Reply Post(const std::string& path, const json& body, const std::string& key = "") {
    httplib::Headers headers;
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    return Send("POST", path, body.dump(), headers);
  }

  int port = 0;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// Waits for a state, with a bound that only proves the wait ends.
inline bool WaitFor(const std::function<bool()>& state, std::chrono::seconds bound = 30s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!state()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A register of a configuration on the emulator's TCP port, with short
// waits and more keys.
inline json Register(const Emulator& emulator, json extra = json::object(),
                     const std::string& name = "emu") {
  json reg = {{"name", name},
              {"link", "tcp:127.0.0.1:" + std::to_string(emulator.port)},
              {"connect_ms", 300},
              {"answer_ms", 3000},
              {"job_deadline_ms", 15000}};
  reg.update(extra);
  return reg;
}

inline json Receipt(int64_t price = 4590, int64_t quantity = 2000, int64_t paid = 20000) {
  return {{"doc_type", 0},
          {"copies", 1},
          {"items",
           {{{"name", "Хлеб"},
             {"code", "460123"},
             {"unit", "шт"},
             {"section", "1"},
             {"price", price},
             {"quantity", quantity},
             {"type", 1}}}},
          {"payments", {{{"type", 0}, {"amount", paid}, {"card", ""}}}}};
}

// How often a line occurs in a text.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace dax::service::test
