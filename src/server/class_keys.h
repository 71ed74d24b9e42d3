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

// What the values are, in the registry writer's own text type.
template <class Text>
struct ClassValues {
  Text description;
  Text library_path;
  Text prog_id;
  Text class_id;
  Text version;
  Text library_id;

  const Text& operator[](ClassValue value) const {
    switch (value) {
      case ClassValue::kDescription:
        return description;
      case ClassValue::kLibraryPath:
        return library_path;
      case ClassValue::kProgId:
        return prog_id;
      case ClassValue::kClassId:
        return class_id;
      case ClassValue::kVersion:
        return version;
      case ClassValue::kLibraryId:
        break;
    }
    return library_id;
  }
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
