// The class's keys under HKEY_CLASSES_ROOT: which keys registration writes,
// in that order, with what each default value holds (no ThreadingModel), and
// the order unregistration deletes them in. Each platform's registry writer
// fills in the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dax::server {

enum class ClassValue {
  kDescription,  // the coclass's documentation string
  kLibraryPath,  // the full path of the library file
  kProgId,       // "DraveltAX.Func"
  kClassId,      // {class id}
  kVersion,      // "1.0"
  kLibraryId,    // {library id}
};

struct ClassKey {
  std::string path;
  ClassValue value;
};

// class_id is the class id in registry text form, {...}.
std::vector<ClassKey> ClassKeys(const std::string& class_id, const std::string& prog_id);
std::vector<std::string> ClassKeysToDelete(const std::string& class_id, const std::string& prog_id);

// A type library's version as the registry writes it, "%d.%d".
std::string VersionText(uint16_t major, uint16_t minor);

}  // namespace dax::server
