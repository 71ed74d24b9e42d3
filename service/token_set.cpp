/*
 * Reads the accepted tokens from a file and checks presented ones against them. Load builds the
 * new list without the mutex and locks it only to swap the list in, so Accepts sees the old set or
 * the new one, never a mix. The permission check uses the open descriptor, so it judges the very
 * file that is then read.
 */
#include "token_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dax::service {

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  unsigned diff = a.size() != b.size() ? 1 : 0;
  // With unequal lengths a is compared with itself, which keeps the index in range; diff already
  // holds 1, so "abc" against "abcd" still gives false.
  const std::string_view other = a.size() == b.size() ? b : a;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(other[i]);
  return diff == 0;
}

bool PrivateFile(int fd, const std::string& path, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    error = path + ": readable or writable by group or others (chmod 600 it)";
    return false;
  }
  return true;
}

bool TokenSet::Load(std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.c_str(), "rbe"), &std::fclose);
  if (!file) {
    error = path_ + ": cannot read the token file: " + std::strerror(errno);
    return false;
  }
  if (!PrivateFile(fileno(file.get()), path_, error)) return false;
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
    // Checked after each append, so text passes 64 KiB by at most one buffer before the load
    // fails.
    if (text.size() > 64 * 1024) {
      error = path_ + ": the token file is too large";
      return false;
    }
  }
  if (std::ferror(file.get())) {
    error = path_ + ": cannot read the token file";
    return false;
  }
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) tokens.push_back(std::move(line));
    start = end + 1;
  }
  if (tokens.empty()) {
    error = path_ + ": the token file holds no token";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_ = std::move(tokens);
  return true;
}

bool TokenSet::Accepts(std::string_view presented) const {
  std::lock_guard<std::mutex> lock(mutex_);
  bool accepted = false;
  // No stop at the first match. The presented token goes first because the first argument sets the
  // loop's length, which thus tells nothing of the stored token's.
  for (const std::string& token : tokens_) accepted |= ConstantTimeEqual(presented, token);
  return accepted;
}

size_t TokenSet::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tokens_.size();
}

}  // namespace dax::service
