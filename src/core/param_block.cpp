/*
 * Lays request values out as packed bytes in fixed-width slots, then turns such a block into the
 * field text of a request. The appending methods write through Grow, while free texts and record
 * lists stay outside the bytes as numbered references. EncodeFields walks a type list over the
 * bytes, one slot per type. The bytes carry no type marks, so values must be appended in the order
 * and types of that list.
 */
#include "core/param_block.h"

#include <algorithm>
#include <cstring>

#include "core/frame_bytes.h"
#include "core/hex.h"

namespace dax {
namespace {

constexpr char kFieldEnd = static_cast<char>(kFS);

// Reads a block by position; bytes past its end read as zero.
class BlockReader {
 public:
  explicit BlockReader(std::span<const uint8_t> bytes, size_t at = 0) : bytes_(bytes), at_(at) {}

  uint8_t Byte(size_t offset) const {
    const size_t i = at_ + offset;
    return i < bytes_.size() ? bytes_[i] : 0;
  }
  uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
  }
  uint32_t Dword(size_t offset) const {
    return Word(offset) | (static_cast<uint32_t>(Word(offset + 2)) << 16);
  }
  // A text slot: the length byte, then at most capacity characters, ending
  // early at a zero byte (a text never holds one) or at the block's end,
  // past which every byte reads as zero. A view into the block.
  std::string_view Text(size_t offset, size_t capacity) const {
    const size_t start = at_ + offset + 1;
    // Keeps the subtraction below from wrapping when the slot starts beyond the block.
    if (start > bytes_.size()) return {};
    const size_t length = std::min({size_t{Byte(offset)}, capacity, bytes_.size() - start});
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data()) + start, length);
    return text.substr(0, text.find('\0'));
  }
  void Advance(size_t n) { at_ += n; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
};

// Appends to out_ and stops at the first field that would pass limit_. Fields already written stay
// in out_ after a failure, so the caller must not use it then.
class Encoder {
 public:
  Encoder(const ParamBlock& block, std::string& out, size_t limit)
      : block_(block), out_(out), limit_(limit) {}

  bool Fields(std::span<const FieldType> list, std::span<const uint8_t> bytes) {
    BlockReader reader(bytes);
    for (FieldType type : list) {
      if (!Slot(type, reader)) return false;
      // The step is the slot's full width, however few of its bytes were sent: a Text10 holding 3
      // characters still moves the reader 11 bytes.
      reader.Advance(SlotSize(type));
    }
    return true;
  }

 private:
  bool Append(std::string_view text) {
    // The limit counts all of out_, including what it held before encoding began.
    if (out_.size() + text.size() > limit_) return false;
    out_.append(text);
    return true;
  }
  bool Item(std::string_view text) {
    return Append(text) && Append(std::string_view(&kFieldEnd, 1));
  }
  bool HexByte(uint8_t value) {
    // Two digits and the FS are checked together, so a number is never cut in half.
    if (out_.size() + 3 > limit_) return false;
    AppendHexByte(out_, value);
    out_.push_back(static_cast<char>(kFS));
    return true;
  }
  bool HexWord(uint16_t value) {
    if (out_.size() + 5 > limit_) return false;
    AppendHexWord(out_, value);
    out_.push_back(static_cast<char>(kFS));
    return true;
  }

  bool Records(const BlockReader& reader, std::span<const FieldType> layout) {
    // An empty reference is an empty list, whatever the count byte says.
    const BlockReference* ref = block_.Reference(reader.Dword(1));
    // The count sent is the number of records that really follow: a count byte of 5 over 3 records
    // goes out as "03".
    const size_t count = ref == nullptr ? 0 : std::min<size_t>(reader.Byte(0), ref->records.size());
    if (!HexByte(static_cast<uint8_t>(count))) return false;
    for (size_t i = 0; i < count; ++i)
      if (!Fields(layout, ref->records[i])) return false;
    return true;
  }

  bool Slot(FieldType type, const BlockReader& reader) {
    switch (type) {
      case FieldType::Byte:
        return HexByte(reader.Byte(0));
      case FieldType::Char: {
        const char c = static_cast<char>(reader.Byte(0));
        // A zero character is sent as an empty field, just the FS, so the fields after it keep
        // their places.
        return Item(c == 0 ? std::string_view() : std::string_view(&c, 1));
      }
      case FieldType::Word:
        return HexWord(reader.Word(0));
      case FieldType::Position:
        return HexWord(reader.Word(0)) && HexWord(reader.Word(2)) && HexByte(reader.Byte(4));
      case FieldType::Reference: {
        const BlockReference* ref = block_.Reference(reader.Dword(0));
        // An empty reference adds nothing and still succeeds; a text goes out with no FS after it.
        return ref == nullptr || Append(ref->text);
      }
      case FieldType::FreeFieldList:
        return Records(reader, kFreeFieldRecord);
      case FieldType::SubDepList:
        return Records(reader, kSubDepRecord);
      case FieldType::PayFieldList:
        return Records(reader, kPayFieldRecord);
      case FieldType::HexText100: {
        // Bytes, not text: every byte of the declared length goes out as two
        // hex digits, zeros included.
        const size_t length = std::min<size_t>(reader.Byte(0), TextCapacity(type));
        // The count leads as a field of its own, and each byte then ends with FS too: bytes 41 00
        // go out as "02", "41", "00".
        if (!HexByte(static_cast<uint8_t>(length))) return false;
        for (size_t i = 0; i < length; ++i)
          if (!HexByte(reader.Byte(1 + i))) return false;
        return true;
      }
      case FieldType::DeptList: {
        const size_t count = std::min<size_t>(reader.Byte(0), kCatalogueEntries);
        for (size_t i = 0; i < count; ++i) {
          // Entries follow the count byte at a fixed stride, so the third one (i = 2) starts at 1
          // + 2 * 12 = 25.
          const size_t at = 1 + i * kDeptEntrySize;
          if (!HexByte(reader.Byte(at)) || !Item(reader.Text(at + 1, 10))) return false;
        }
        return true;
      }
      case FieldType::ArtList: {
        const size_t count = std::min<size_t>(reader.Byte(0), kCatalogueEntries);
        for (size_t i = 0; i < count; ++i) {
          const size_t at = 1 + i * kArtEntrySize;
          // The flag is stored last, after the number and the 11-byte text slot, but is sent
          // second, before the text.
          if (!HexByte(reader.Byte(at)) || !HexByte(reader.Byte(at + 12)) ||
              !Item(reader.Text(at + 1, 10)))
            return false;
        }
        return true;
      }
      default:
        // What remains are the text types, which differ only in capacity.
        return Item(reader.Text(0, TextCapacity(type)));
    }
  }

  const ParamBlock& block_;
  std::string& out_;
  size_t limit_;
};

}  // namespace

// An empty heap_ means the bytes are still inline. The pointer returned holds only until the next
// Grow, which may reallocate.
uint8_t* ParamBlock::Grow(size_t n) {
  if (heap_.empty() && size_ + n <= kInlineBytes) {
    uint8_t* const at = inline_.data() + size_;
    size_ += n;
    return at;
  }
  // Runs once, at the first overflow: with 250 bytes inline and 10 more asked for, the 250 are
  // copied here, heap_ grows to 260 and the caller writes at 250.
  if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + static_cast<ptrdiff_t>(size_));
  heap_.resize(size_ + n);
  uint8_t* const at = heap_.data() + size_;
  size_ += n;
  return at;
}

void ParamBlock::Append(const void* bytes, size_t n) {
  if (n > 0) std::memcpy(Grow(n), bytes, n);
}

PackedRecord ParamBlock::TakeBytes() && {
  // Heap bytes are moved out and inline ones copied. References are not carried along, so an index
  // inside the bytes means nothing to the receiver.
  if (!heap_.empty()) return std::move(heap_);
  return PackedRecord(inline_.begin(), inline_.begin() + static_cast<ptrdiff_t>(size_));
}

ParamBlock ParamBlock::FromBytes(std::span<const uint8_t> raw) {
  // refs_ stays empty here, so Reference returns nullptr for every index found in the raw bytes.
  ParamBlock block;
  block.Append(raw.data(), raw.size());
  return block;
}

ParamBlock& ParamBlock::Byte(uint32_t value) {
  *Grow(1) = static_cast<uint8_t>(value);
  return *this;
}

ParamBlock& ParamBlock::Word(uint32_t value) {
  uint8_t* const at = Grow(2);
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  return *this;
}

ParamBlock& ParamBlock::Char(char value) {
  return Byte(static_cast<uint8_t>(value));
}

ParamBlock& ParamBlock::Text(FieldType type, std::string_view ansi) {
  const size_t capacity = TextCapacity(type);
  const size_t length = std::min(capacity, ansi.size());
  // The whole slot is taken even for a short text, so the next value lands where the reader
  // expects it: "AB" as Text4 is 02 41 42 00 00.
  uint8_t* const at = Grow(1 + capacity);
  at[0] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(at + 1, ansi.data(), length);
  std::memset(at + 1 + length, 0, capacity - length);
  return *this;
}

ParamBlock& ParamBlock::Position(uint32_t line, uint32_t column, uint32_t font) {
  return Word(line).Word(column).Byte(font);
}

ParamBlock& ParamBlock::Ref(BlockReference ref) {
  refs_.push_back(ref);
  // Taken after the push, so the first reference is 1 and 0 stays free to mean none.
  const uint32_t index = static_cast<uint32_t>(refs_.size());
  // Low word first, as BlockReader::Dword puts it back together.
  return Word(index & 0xFFFF).Word(index >> 16);
}

ParamBlock& ParamBlock::TextReference(std::string_view text) {
  return Ref(BlockReference{text, {}});
}

ParamBlock& ParamBlock::NoReference() {
  return Word(0).Word(0);
}

ParamBlock& ParamBlock::List(std::span<const PackedRecord> records) {
  // Capped because the count is one byte: 256 would be stored as 0. Records past the 255th are not
  // sent.
  Byte(static_cast<uint32_t>(std::min<size_t>(records.size(), 255)));
  // The span is kept, not the records, so the caller's array must stay in place until the block is
  // encoded.
  return Ref(BlockReference{{}, records});
}

ParamBlock& ParamBlock::Raw(std::span<const uint8_t> bytes) {
  Append(bytes.data(), bytes.size());
  return *this;
}

const BlockReference* ParamBlock::Reference(uint32_t index) const {
  // Indexes read from block bytes may hold any value, so both ends are checked before the lookup.
  if (index == 0 || index > refs_.size()) return nullptr;
  return &refs_[index - 1];
}

bool EncodeFields(std::span<const FieldType> list, const ParamBlock& block, std::string& out,
                  size_t limit) {
  return Encoder(block, out, limit).Fields(list, block.Bytes());
}

size_t BlockSize(std::span<const FieldType> list) {
  size_t size = 0;
  // Counts slot bytes, not wire characters: Word and Text4 make 2 + 5 = 7.
  for (FieldType type : list) size += SlotSize(type);
  return size;
}

}  // namespace dax
