// The parameter block of one command: the request values back to back in the
// slots of the command's request list, as the encoder reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_type.h"

namespace dax {

using PackedRecord = std::vector<uint8_t>;

// What a reference slot stands for. The block refers to texts and records it
// does not own; they must outlive the command that sends the block.
struct BlockReference {
  std::string_view text;                  // type 21
  std::span<const PackedRecord> records;  // types 23, 24, 25
};

// Record layouts behind the list types.
inline constexpr FieldType kFreeFieldRecord[] = {FieldType::Word, FieldType::Word,
                                                 FieldType::Byte, FieldType::Byte,
                                                 FieldType::Byte, FieldType::Text80};
inline constexpr FieldType kSubDepRecord[] = {FieldType::Byte, FieldType::Text19};
inline constexpr FieldType kPayFieldRecord[] = {FieldType::Word, FieldType::Word, FieldType::Byte,
                                                FieldType::Byte, FieldType::Text19};

class ParamBlock {
 public:
  ParamBlock() = default;
  // A block taken from outside as bytes: every reference slot in it is empty,
  // whatever its bytes say.
  static ParamBlock FromBytes(std::span<const uint8_t> raw);

  ParamBlock& Byte(uint32_t value);  // low 8 bits
  ParamBlock& Word(uint32_t value);  // low 16 bits, little-endian
  ParamBlock& Char(char value);
  // A text slot of the type's capacity: length byte, the text cut to the
  // capacity, the rest of the slot zero.
  ParamBlock& Text(FieldType type, std::string_view ansi);
  ParamBlock& Position(uint32_t line, uint32_t column, uint32_t font);
  ParamBlock& TextReference(std::string_view text);  // type 21
  ParamBlock& NoReference();                         // type 21, none
  // Types 23 to 25: a count byte and a reference to the records.
  ParamBlock& List(std::span<const PackedRecord> records);
  ParamBlock& Raw(std::span<const uint8_t> bytes);

  std::span<const uint8_t> Bytes() const {
    return heap_.empty() ? std::span<const uint8_t>(inline_.data(), size_)
                         : std::span<const uint8_t>(heap_);
  }
  PackedRecord TakeBytes() &&;
  // index from 1; nullptr for 0 or an index the block does not hold.
  const BlockReference* Reference(uint32_t index) const;

 private:
  ParamBlock& Ref(BlockReference ref);
  // Room for n more bytes at the end of the block; where they go.
  uint8_t* Grow(size_t n);
  void Append(const void* bytes, size_t n);

  // The bytes stay inline while they fit, as the blocks of nearly every
  // command do, so that laying one out allocates nothing; once they outgrow
  // it they all move to heap_, which then holds them.
  static constexpr size_t kInlineBytes = 256;
  std::array<uint8_t, kInlineBytes> inline_{};
  size_t size_ = 0;
  std::vector<uint8_t> heap_;
  std::vector<BlockReference> refs_;
};

// Appends the request fields of a list, read from the block, to out. Never
// reads past the block (missing bytes count as zero). Returns false as soon
// as out would grow beyond limit bytes.
bool EncodeFields(std::span<const FieldType> list, const ParamBlock& block, std::string& out,
                  size_t limit);

// Size of the block laid out for a list of types.
size_t BlockSize(std::span<const FieldType> list);

}  // namespace dax
