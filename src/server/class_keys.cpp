/*
 * Builds the registry paths and the version text of a COM class as plain data, without touching
 * the registry.
 */
#include "server/class_keys.h"

#include <cstdio>

namespace dax::server {

std::vector<ClassKey> ClassKeys(const std::string& class_id, const std::string& prog_id) {
  const std::string clsid = "CLSID\\" + class_id;
  return {
      {clsid, ClassValue::kDescription},
      {clsid + "\\InprocServer32", ClassValue::kLibraryPath},
      {prog_id, ClassValue::kDescription},
      {prog_id + "\\Clsid", ClassValue::kClassId},
      {clsid + "\\ProgID", ClassValue::kProgId},
      {clsid + "\\Version", ClassValue::kVersion},
      {clsid + "\\TypeLib", ClassValue::kLibraryId},
  };
}

std::vector<std::string> ClassKeysToDelete(const std::string& class_id,
                                           const std::string& prog_id) {
  const std::string clsid = "CLSID\\" + class_id;
  // Exactly the reverse of the order in ClassKeys, so that subkeys go before their parents; a key
  // added there belongs here too.
  return {clsid + "\\TypeLib",
          clsid + "\\Version",
          clsid + "\\ProgID",
          prog_id + "\\Clsid",
          prog_id,
          clsid + "\\InprocServer32",
          clsid};
}

std::string VersionText(uint16_t major, uint16_t minor) {
  char text[16];
  // The longest result, 65535.65535, takes 12 characters with its terminator, so the buffer cannot
  // cut it.
  std::snprintf(text, sizeof text, "%d.%d", major, minor);
  return text;
}

}  // namespace dax::server
