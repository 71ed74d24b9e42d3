/*
 * Looks up one section by name in an ELF file and returns a copy of its bytes with a status.
 * ReadElfSection checks the magic and the byte order, then picks the 32-bit or 64-bit form of
 * Find, which reads the section headers, the name table and at last the matching section. All
 * reads go through File, which refuses ranges beyond the size it took at opening.
 */
#include "automation/posix/elf_section.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/system_calls.h"
#include "platform/posix/unique_fd.h"

namespace dax::automation {
namespace {

// 16 MiB. Sizes come from the file itself, so this bounds what a wrong header can make Find
// allocate.
constexpr uint64_t kMaxSection = 16u << 20;

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // size_ stays 0 when the open or fstat fails or the path is no regular file; ok() is then
    // false and the caller gets kUnreadable.
    struct stat st;
    if (fd_.valid() && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
  }

  bool ok() const { return fd_.valid() && size_ > 0; }
  // Reads exactly n bytes at offset, all inside the file.
  bool Read(uint64_t offset, void* out, uint64_t n) const {
    // Subtracting keeps a huge offset from wrapping the sum: with size_ 100, offset 90 and n 20,
    // the test is 20 > 10 and the read fails.
    if (offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = platform::RetryOnEintr(
          [&] { return ::pread(fd_.get(), p, n, static_cast<off_t>(offset)); });
      // Zero means the file became shorter after fstat; going on would loop forever.
      if (got <= 0) return false;
      p += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  platform::UniqueFd fd_;
  uint64_t size_ = 0;
};

template <class Ehdr, class Shdr>
SectionRead Find(const File& file, std::string_view name) {
  SectionRead result;
  // Every early return below reports damage unless the status was changed first.
  result.status = SectionStatus::kDamaged;
  Ehdr header;
  if (!file.Read(0, &header, sizeof header)) return result;
  if (header.e_shoff == 0) {
    result.status = SectionStatus::kMissing;
    return result;
  }
  if (header.e_shentsize != sizeof(Shdr)) return result;
  Shdr first;
  if (!file.Read(header.e_shoff, &first, sizeof first)) return result;
  // Very large counts and indexes live in the first section header.
  const uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  const uint64_t names_index = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  if (count == 0 || count > 65536 || names_index >= count) return result;
  std::vector<Shdr> sections(count);
  if (!file.Read(header.e_shoff, sections.data(), count * sizeof(Shdr))) return result;
  const Shdr& names = sections[names_index];
  if (names.sh_type != SHT_STRTAB || names.sh_size > kMaxSection) return result;
  std::vector<char> table(names.sh_size);
  if (!file.Read(names.sh_offset, table.data(), table.size())) return result;
  for (const Shdr& s : sections) {
    if (s.sh_name >= table.size()) return result;
    const char* at = table.data() + s.sh_name;
    const size_t room = table.size() - s.sh_name;
    const size_t length = strnlen(at, room);
    // No NUL before the end of the table, so the name is not terminated.
    if (length == room) return result;
    if (std::string_view(at, length) != name) continue;
    // A SHT_NOBITS section takes up no bytes in the file, so there is nothing to copy.
    if (s.sh_type == SHT_NOBITS || s.sh_size > kMaxSection) return result;
    result.bytes.resize(s.sh_size);
    if (!file.Read(s.sh_offset, result.bytes.data(), s.sh_size)) {
      result.bytes.clear();
      return result;
    }
    result.status = SectionStatus::kFound;
    return result;
  }
  result.status = SectionStatus::kMissing;
  return result;
}

}  // namespace

SectionRead ReadElfSection(const std::string& path, std::string_view name) {
  const File file(path);
  if (!file.ok()) return {};
  unsigned char ident[EI_NIDENT];
  // Find reads the headers in the machine's own byte order without swapping, so a file of the
  // other order is turned away here.
  if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB)) {
    SectionRead result;
    result.status = SectionStatus::kNotElf;
    return result;
  }
  if (ident[EI_CLASS] == ELFCLASS64) return Find<Elf64_Ehdr, Elf64_Shdr>(file, name);
  if (ident[EI_CLASS] == ELFCLASS32) return Find<Elf32_Ehdr, Elf32_Shdr>(file, name);
  SectionRead result;
  result.status = SectionStatus::kNotElf;
  return result;
}

}  // namespace dax::automation
