// Reading one named section out of an ELF file on disk: where the library
// keeps its type information.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dax::automation {

enum class SectionStatus { kFound, kUnreadable, kNotElf, kMissing, kDamaged };

struct SectionRead {
  SectionStatus status = SectionStatus::kUnreadable;
  std::vector<uint8_t> bytes;
};

// Every offset and size in the file is checked against the file's length.
SectionRead ReadElfSection(const std::string& path, std::string_view name);

}  // namespace dax::automation
