/*
 * Stores keys and their named text values in a single text file. RegistryPath chooses the file,
 * RegistryTree holds its content in memory and converts it to and from text, and RegistryFile
 * moves whole trees between memory and disk. An update locks, reads the current file, applies the
 * caller's change and swaps in a complete new file by rename. Key and value names compare without
 * regard to ASCII case but keep the spelling they were first given.
 */
#include "automation/posix/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/system_calls.h"
#include "platform/posix/unique_fd.h"

namespace dax::automation {
namespace {

using platform::RetryOnEintr;
using platform::Sys;
using platform::UniqueFd;

// Serialize writes this as the first line and Parse accepts nothing else there.
constexpr std::string_view kHeader = "; DraveltAX registry 1";

// Folds ASCII letters only, so the result does not depend on the locale and bytes of multi-byte
// characters stay as they are.
char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// True when child is a key directly or indirectly below parent.
bool Below(std::string_view child, std::string_view parent) {
  // The length test comes first and keeps the index in range. The separator test keeps A\BCD from
  // counting as a key below A\B.
  return child.size() > parent.size() + 1 && child[parent.size()] == '\\' &&
         Same(child.substr(0, parent.size()), parent);
}

// Unquote reverses this. Control characters become \xNN, a newline for instance \x0A, because
// Parse works line by line and a value must stay on one.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The file a chain of symbolic links ends at, existing or not: the new text
// replaces that file, so that the links keep pointing at the registry.
// Empty for a loop of links.
std::string FinalTarget(std::string path) {
  // The limit on hops is what ends a loop of links.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // One byte more than the reported length, so that a result filling the buffer shows that the
    // target may have been cut short. Where lstat reports no size, 255 is assumed.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // A relative target counts from the directory of the link: /a/reg pointing to data/reg leads
    // to /a/data/reg.
    if (target.front() != '/' && slash != std::string::npos)
      target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  return {};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted text at the start of line; advances past it.
bool Unquote(std::string_view& line, std::string& out) {
  // On failure line is unchanged, but out may already hold part of the text.
  if (line.empty() || line.front() != '"') return false;
  size_t i = 1;
  out.clear();
  for (; i < line.size() && line[i] != '"'; ++i) {
    const auto u = static_cast<unsigned char>(line[i]);
    if (u < 0x20 || u == 0x7F) return false;
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (++i == line.size()) return false;
    if (line[i] == '\\' || line[i] == '"') {
      // The bound makes sure both digits lie within the line before they are read. \x41 gives 4 <<
      // 4 | 1 = 65, the letter A.
      out += line[i];
    } else if (line[i] == 'x' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 &&
               HexDigit(line[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(line[i + 1]) << 4 | HexDigit(line[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  // The line ended before the closing quote.
  if (i == line.size()) return false;
  line.remove_prefix(i + 1);
  return true;
}

// Empty for a top-level key, which is where CreateKey stops climbing.
std::string Parent(const std::string& path) {
  const size_t at = path.rfind('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// HOME counts only when it is an absolute path; otherwise the user database is asked. The result
// is copied into a string, since pw_dir points into the local buffer.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// Reads errno, so it must be called before anything else can change it.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Creates the missing directories above the file.
bool MakeParents(const std::string& path) {
  // The search starts at 1 to skip the root, and the last component is never created: /a/b/reg
  // makes /a and /a/b.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// false with errno set when the file cannot be read; a missing file reads
// as empty.
bool ReadWhole(const std::string& path, std::string& text) {
  text.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT;
  char buffer[8192];
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return Sys().read(fd.get(), buffer, sizeof buffer); });
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = RetryOnEintr([&] { return Sys().write(fd, text.data(), text.size()); });
    // A write of zero bytes counts as failure; retrying it could go on forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string RegistryPath() {
  // This variable is taken as it stands, relative or not, while XDG_DATA_HOME is ignored unless
  // absolute.
  if (const char* path = std::getenv(kRegistryVariable); path != nullptr && path[0] != '\0')
    return path;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    const std::string home = HomeDirectory();
    // With no home directory the path is empty, and RegistryFile::Update refuses an empty path.
    if (home.empty()) return {};
    data = home + "/.local/share";
  }
  return data + "/draveltax/registry";
}

// Components are separated by single backslashes and none may be empty, so a leading, trailing or
// doubled backslash is refused. Control characters are refused because Serialize writes key paths
// without escaping.
bool RegistryTree::ValidKey(std::string_view path) {
  if (path.empty()) return false;
  size_t component = 0;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    if (c == '\\') {
      if (component == 0) return false;
      component = 0;
    } else {
      ++component;
    }
  }
  return component > 0;
}

RegistryTree::Key* RegistryTree::Find(std::string_view path) {
  // The pointer is into keys_, so look the key up again after keys are added or removed.
  for (Key& k : keys_)
    if (Same(k.path, path)) return &k;
  return nullptr;
}

const RegistryTree::Key* RegistryTree::Find(std::string_view path) const {
  for (const Key& k : keys_)
    if (Same(k.path, path)) return &k;
  return nullptr;
}

bool RegistryTree::CreateKey(std::string_view path) {
  if (!ValidKey(path)) return false;
  if (Find(path) != nullptr) return true;
  // Creates the ancestors first: A\B\C on an empty tree adds A, then A\B, then itself. Parse, by
  // contrast, adds just the keys it reads.
  const std::string parent = Parent(std::string(path));
  if (!parent.empty() && !CreateKey(parent)) return false;
  keys_.push_back(Key{std::string(path), {}});
  return true;
}

bool RegistryTree::SetValue(std::string_view path, std::string_view name, std::string_view value) {
  // An empty name is allowed and stands for the value written as @ in the file.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  if (!CreateKey(path)) return false;
  // Not null, because CreateKey succeeded and so the key exists.
  Key* key = Find(path);
  for (auto& [n, v] : key->values) {
    if (Same(n, name)) {
      // Only the text changes; the name keeps its earlier spelling and its place in the file.
      v = value;
      return true;
    }
  }
  key->values.emplace_back(std::string(name), std::string(value));
  return true;
}

// Nothing is returned when the key or the value is missing; a value that is present but empty
// comes back as an empty string.
std::optional<std::string> RegistryTree::Value(std::string_view path, std::string_view name) const {
  const Key* key = Find(path);
  if (key == nullptr) return std::nullopt;
  for (const auto& [n, v] : key->values)
    if (Same(n, name)) return v;
  return std::nullopt;
}

bool RegistryTree::HasKey(std::string_view path) const {
  return Find(path) != nullptr;
}

bool RegistryTree::DeleteKey(std::string_view path) {
  // A key with keys below it stays, so a subtree has to be deleted from the deepest key upwards.
  // The false is the same as for a key that does not exist.
  for (const Key& k : keys_)
    if (Below(k.path, path)) return false;
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (Same(it->path, path)) {
      keys_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> RegistryTree::Keys() const {
  std::vector<std::string> paths;
  for (const Key& k : keys_) paths.push_back(k.path);
  return paths;
}

std::string RegistryTree::Serialize() const {
  std::string out(kHeader);
  out += "\n";
  for (const Key& k : keys_) {
    // A path may itself contain a closing bracket, since Parse takes the last character of the
    // line as the end: [a]b] is the key a]b.
    out += "\n[" + k.path + "]\n";
    for (const auto& [name, value] : k.values)
      out += (name.empty() ? std::string("@") : Quote(name)) + "=" + Quote(value) + "\n";
  }
  return out;
}

std::optional<RegistryTree> RegistryTree::Parse(std::string_view text, ParseError* error) {
  RegistryTree tree;
  const auto fail = [&](size_t line, const char* reason) -> std::optional<RegistryTree> {
    if (error != nullptr) *error = ParseError{line, reason};
    return std::nullopt;
  };
  // ReadWhole gives empty text for a missing file, so a registry not yet written reads as an empty
  // tree, without the header line.
  if (text.empty()) return tree;
  size_t number = 0;
  Key* current = nullptr;
  while (!text.empty()) {
    // Without a newline end is npos and the rest of the text is the line, so the last line need
    // not be terminated.
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // Accepts files with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != kHeader) return fail(1, "not a DraveltAX registry");
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return fail(number, "unterminated key");
      const std::string_view path = line.substr(1, line.size() - 2);
      if (!ValidKey(path)) return fail(number, "invalid key");
      // Find ignores case, so the same path in another spelling is a duplicate too.
      if (tree.Find(path) != nullptr) return fail(number, "key given twice");
      tree.keys_.push_back(Key{std::string(path), {}});
      // Taken anew after each push_back, which may move the keys stored earlier.
      current = &tree.keys_.back();
      continue;
    }
    if (current == nullptr) return fail(number, "value outside a key");
    std::string name;
    if (line.front() == '@') {
      // The name stays empty, the same as for a name written as two quotes.
      line.remove_prefix(1);
    } else if (!Unquote(line, name)) {
      return fail(number, "invalid value name");
    }
    std::string value;
    if (line.empty() || line.front() != '=') return fail(number, "expected =");
    line.remove_prefix(1);
    // Nothing may follow the closing quote, not even a space.
    if (!Unquote(line, value) || !line.empty()) return fail(number, "invalid value");
    for (const auto& [n, v] : current->values)
      if (Same(n, name)) return fail(number, "value given twice");
    current->values.emplace_back(std::move(name), std::move(value));
  }
  return tree;
}

// The tree is assigned only after the whole text has parsed, so on failure the caller's tree is
// unchanged. No lock is taken: Update replaces the file by rename, so a reader sees either the old
// or the new content whole.
HRESULT RegistryFile::Read(RegistryTree& tree, std::string* message) const {
  std::string text;
  if (!ReadWhole(path_, text)) {
    if (message != nullptr) *message = SystemError("Cannot read the registry file", path_);
    return REGDB_E_READREGDB;
  }
  RegistryTree::ParseError error;
  std::optional<RegistryTree> parsed = RegistryTree::Parse(text, &error);
  if (!parsed) {
    if (message != nullptr)
      *message = "The registry file " + path_ + " is damaged at line " +
                 std::to_string(error.line) + ": " + error.reason;
    return REGDB_E_READREGDB;
  }
  tree = std::move(*parsed);
  return S_OK;
}

// The change callback gets the current tree and returns false to leave the file as it is, which
// still yields S_OK.
HRESULT RegistryFile::Update(const std::function<bool(RegistryTree&)>& change,
                             std::string* message) {
  const auto fail = [&](HRESULT hr, std::string reason) {
    if (message != nullptr) *message = std::move(reason);
    return hr;
  };
  if (path_.empty()) return fail(REGDB_E_WRITEREGDB, "No place for the registry file is known");
  const std::string target = FinalTarget(path_);
  if (target.empty())
    return fail(REGDB_E_WRITEREGDB, "Too many symbolic links at the registry file " + path_);
  if (!MakeParents(target))
    return fail(REGDB_E_WRITEREGDB, SystemError("Cannot create the directory of", target));
  // One lock per file, whichever link a writer came through.
  const std::string lock_path = target + ".lock";
  // The lock needs a file of its own, because the rename below replaces the registry file and a
  // lock on that would stay with the old one. It lasts as long as this descriptor.
  const UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return fail(REGDB_E_WRITEREGDB, SystemError("Cannot open", lock_path));
  if (RetryOnEintr([&] { return ::flock(lock.get(), LOCK_EX); }) != 0)
    return fail(REGDB_E_WRITEREGDB, SystemError("Cannot lock", lock_path));

  RegistryTree tree;
  // Reading under the lock keeps the changes of a writer that finished just before. A damaged file
  // ends the update here instead of being overwritten.
  if (const HRESULT hr = RegistryFile(target).Read(tree, message); FAILED(hr)) return hr;
  if (!change(tree)) return S_OK;

  // The replacement keeps the mode of the file it replaces.
  struct stat existing;
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
  // In the same directory as the target, so that the rename stays within one file system. mkstemp
  // replaces the X characters in this string with the name it chose.
  std::string temp_path = target + ".XXXXXX";
  UniqueFd temp(::mkstemp(temp_path.data()));
  if (!temp.valid()) return fail(REGDB_E_WRITEREGDB, SystemError("Cannot create", temp_path));
  const std::string text = tree.Serialize();
  // The data is flushed before the rename, so that after a crash the registry's name does not lead
  // to a half-written file. fchmod is needed because mkstemp creates the file with mode 0600.
  const bool written = WriteAll(temp.get(), text) && ::fchmod(temp.get(), mode) == 0 &&
                       ::fsync(temp.get()) == 0 && temp.Reset() == 0;
  if (!written || ::rename(temp_path.c_str(), target.c_str()) != 0) {
    // The message is built before unlink, which may change errno.
    std::string reason = SystemError("Cannot write the registry file", target);
    ::unlink(temp_path.c_str());
    return fail(REGDB_E_WRITEREGDB, std::move(reason));
  }
  const size_t slash = target.rfind('/');
  // A bare name such as reg gives the current directory, and /reg gives the root.
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. A failure here is not reported, as the new file is already in
  // place.
  if (dir_fd.valid()) ::fsync(dir_fd.get());
  return S_OK;
}

}  // namespace dax::automation
