// A registry of our own standing for HKEY_CLASSES_ROOT: a text file of keys
// with a default value and optional named values, by default
// $XDG_DATA_HOME/draveltax/registry (~/.local/share/draveltax/registry),
// elsewhere when DRAVELTAX_REGISTRY names a file.
//
// The file:
//   ; DraveltAX registry 1
//   [CLSID\{F7067FE7-8DEA-41FD-A155-9D39BE9C6ADE}]
//   @="Func Object"
//   "Name"="value"
// The first line is required; further lines starting with ";" and blank
// lines are ignored. In quoted texts \\ stands for a backslash, \" for a
// quote and \xHH for a control character. Key paths are separated by
// backslashes; keys and value names compare without regard to ASCII case.
// Changes are written to a temporary file that replaces the registry in one
// rename, under an exclusive lock on the file with ".lock" appended, so
// concurrent writers never lose each other's keys and a reader always sees a
// whole file. A file that does not parse is reported and never overwritten.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/automation_types.h"

namespace dax::automation {

inline constexpr char kRegistryVariable[] = "DRAVELTAX_REGISTRY";

// Empty when neither the variable nor a home directory is known.
std::string RegistryPath();

class RegistryTree {
 public:
  struct ParseError {
    size_t line = 0;
    std::string reason;
  };

  // Components are non-empty and hold no control characters.
  static bool ValidKey(std::string_view path);

  // Creates the key with any missing parents; false for an invalid path.
  bool CreateKey(std::string_view path);
  // Creates the key as needed; an empty name stands for the default value.
  bool SetValue(std::string_view path, std::string_view name, std::string_view value);
  std::optional<std::string> Value(std::string_view path, std::string_view name = {}) const;
  bool HasKey(std::string_view path) const;
  // Only a key without subkeys can go; false when it is missing or has some.
  bool DeleteKey(std::string_view path);
  // In file order.
  std::vector<std::string> Keys() const;

  std::string Serialize() const;
  // The tree, or the first line that does not parse.
  static std::optional<RegistryTree> Parse(std::string_view text, ParseError* error);

 private:
  struct Key {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;  // "" is the default value
  };
  Key* Find(std::string_view path);
  const Key* Find(std::string_view path) const;

  std::vector<Key> keys_;
};

class RegistryFile {
 public:
  explicit RegistryFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // A missing file reads as an empty registry. On failure REGDB_E_READREGDB
  // and the reason in *message.
  HRESULT Read(RegistryTree& tree, std::string* message) const;
  // Reads, lets change() edit, and writes back, all under the lock; change()
  // returning false leaves the file alone. REGDB_E_READREGDB or
  // REGDB_E_WRITEREGDB with the reason in *message on failure.
  HRESULT Update(const std::function<bool(RegistryTree&)>& change, std::string* message);

 private:
  std::string path_;
};

}  // namespace dax::automation
