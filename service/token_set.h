// The bearer tokens daxd accepts. Every non-empty line of the token file is
// one, so a new token can stand beside the old while the clients move over;
// Load reads the file again (on SIGHUP) without a restart.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dax::service {

class TokenSet {
 public:
  explicit TokenSet(std::string path) : path_(std::move(path)) {}

  // Reads the file; on failure says why and keeps the tokens in use. The
  // file must be the user's own: group or others able to read or write it
  // is a refusal.
  bool Load(std::string& error);

  // In constant time for a presented token of any length.
  bool Accepts(std::string_view presented) const;
  size_t size() const;

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
};

// Compares without an early exit, so the time says nothing of where they differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// A file holding a secret (a token, a private key) is private to its owner.
bool PrivateFile(int fd, const std::string& path, std::string& error);

}  // namespace dax::service
