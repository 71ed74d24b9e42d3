// Field types of the register's commands: how a value sits in a parameter
// block and how it travels on the wire, written once. The numbers are the
// protocol's type numbers, which the trace and the dissector show.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dax {

// A reference slot holds a 32-bit index into the block's references (0: none).
inline constexpr size_t kReferenceSize = 4;
inline constexpr size_t kCatalogueEntries = 256;
inline constexpr size_t kDeptEntrySize = 12;  // number, text slot of capacity 10
inline constexpr size_t kArtEntrySize = 13;   // number, text slot of capacity 10, flag

// The shape of a type: a text of at most `capacity` characters, whose slot
// is a length byte and the characters, or a slot of `slot` bytes.
struct FieldShape {
  size_t capacity;
  size_t slot;
};
constexpr FieldShape TextShape(size_t capacity) {
  return {capacity, capacity + 1};
}
constexpr FieldShape FixedShape(size_t slot) {
  return {0, slot};
}

// X(Name, number, shape)
// clang-format off
#define DAX_FIELD_TYPES(X)                                                             \
  X(Byte,          1,  FixedShape(1))  /* 8-bit number, two hex digits */              \
  X(Char,          2,  FixedShape(1))  /* one character */                             \
  X(Word,          3,  FixedShape(2))  /* 16-bit number, four hex digits, low first */ \
  X(Text2,         5,  TextShape(2))                                                   \
  X(Text3,         6,  TextShape(3))                                                   \
  X(Text4,         7,  TextShape(4))                                                   \
  X(Text6,         8,  TextShape(6))                                                   \
  X(Text10,        9,  TextShape(10))                                                  \
  X(Text11,        10, TextShape(11))                                                  \
  X(Text12,        11, TextShape(12))                                                  \
  X(Text15,        12, TextShape(15))                                                  \
  X(Text16,        13, TextShape(16))                                                  \
  X(Text19,        14, TextShape(19))                                                  \
  X(Text20,        15, TextShape(20))                                                  \
  X(Text30,        16, TextShape(30))                                                  \
  X(Text38,        17, TextShape(38))                                                  \
  X(Text40,        18, TextShape(40))                                                  \
  X(Text80,        19, TextShape(80))                                                  \
  /* FieldPos: line (16), column (16), font (8) */                                     \
  X(Position,      20, FixedShape(5))                                                  \
  /* a free text, sent unchanged without FS */                                         \
  X(Reference,     21, FixedShape(kReferenceSize))                                     \
  /* lists of FreeFieldEntry, SubDepEntry and PayFieldEntry records */                 \
  X(FreeFieldList, 23, FixedShape(1 + kReferenceSize))                                 \
  X(SubDepList,    24, FixedShape(1 + kReferenceSize))                                 \
  X(PayFieldList,  25, FixedShape(1 + kReferenceSize))                                 \
  /* sent as hex bytes */                                                              \
  X(HexText100,    32, TextShape(100))                                                 \
  /* catalogues: a count byte and the entries */                                       \
  X(DeptList,      33, FixedShape(1 + kCatalogueEntries * kDeptEntrySize))             \
  X(ArtList,       34, FixedShape(1 + kCatalogueEntries * kArtEntrySize))              \
  X(Text8,         35, TextShape(8))                                                   \
  X(Text7,         36, TextShape(7))
// clang-format on

enum class FieldType : uint8_t {
#define DAX_FIELD_TYPE_ENUM(name, number, shape) name = number,
  DAX_FIELD_TYPES(DAX_FIELD_TYPE_ENUM)
#undef DAX_FIELD_TYPE_ENUM
};

constexpr FieldShape Shape(FieldType type) {
  switch (type) {
#define DAX_FIELD_TYPE_SHAPE(name, number, shape)                                      \
  case FieldType::name:                                                                \
    return shape;
    DAX_FIELD_TYPES(DAX_FIELD_TYPE_SHAPE)
#undef DAX_FIELD_TYPE_SHAPE
  }
  return {0, 0};
}

// Capacity in characters of a text type, 0 for the others.
constexpr size_t TextCapacity(FieldType type) {
  return Shape(type).capacity;
}

constexpr bool IsText(FieldType type) {
  return TextCapacity(type) != 0;
}

// Bytes the slot of a type takes in a parameter block.
constexpr size_t SlotSize(FieldType type) {
  return Shape(type).slot;
}

}  // namespace dax
