// Field types of the register's commands: how a value sits in a parameter
// block and how it travels on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dax {

enum class FieldType : uint8_t {
  T1 = 1,    // 8-bit number, two hex digits
  T2 = 2,    // one character
  T3 = 3,    // 16-bit number, four hex digits, low byte first
  T5 = 5,    // text, capacity 2
  T6 = 6,    // text, capacity 3
  T7 = 7,    // text, capacity 4
  T8 = 8,    // text, capacity 6
  T9 = 9,    // text, capacity 10
  T10 = 10,  // text, capacity 11
  T11 = 11,  // text, capacity 12
  T12 = 12,  // text, capacity 15
  T13 = 13,  // text, capacity 16
  T14 = 14,  // text, capacity 19
  T15 = 15,  // text, capacity 20
  T16 = 16,  // text, capacity 30
  T17 = 17,  // text, capacity 38
  T18 = 18,  // text, capacity 40
  T19 = 19,  // text, capacity 80
  T20 = 20,  // FieldPos: line (16), column (16), font (8)
  T21 = 21,  // reference to a free text, sent unchanged without FS
  T23 = 23,  // list of FreeFieldEntry records
  T24 = 24,  // list of SubDepEntry records
  T25 = 25,  // list of PayFieldEntry records
  T32 = 32,  // text of capacity 100 sent as hex bytes
  T33 = 33,  // DeptList
  T34 = 34,  // ArtList
  T35 = 35,  // text, capacity 8
  T36 = 36,  // text, capacity 7
};

// A reference slot holds a 32-bit index into the block's references (0: none).
inline constexpr size_t kReferenceSize = 4;
inline constexpr size_t kCatalogueEntries = 256;
inline constexpr size_t kDeptEntrySize = 12;  // number, text slot of capacity 10
inline constexpr size_t kArtEntrySize = 13;   // number, text slot of capacity 10, flag

// Capacity in characters of a text type, 0 for the others.
constexpr size_t TextCapacity(FieldType type) {
  switch (type) {
    case FieldType::T5:
      return 2;
    case FieldType::T6:
      return 3;
    case FieldType::T7:
      return 4;
    case FieldType::T8:
      return 6;
    case FieldType::T9:
      return 10;
    case FieldType::T10:
      return 11;
    case FieldType::T11:
      return 12;
    case FieldType::T12:
      return 15;
    case FieldType::T13:
      return 16;
    case FieldType::T14:
      return 19;
    case FieldType::T15:
      return 20;
    case FieldType::T16:
      return 30;
    case FieldType::T17:
      return 38;
    case FieldType::T18:
      return 40;
    case FieldType::T19:
      return 80;
    case FieldType::T32:
      return 100;
    case FieldType::T35:
      return 8;
    case FieldType::T36:
      return 7;
    default:
      return 0;
  }
}

constexpr bool IsText(FieldType type) {
  return TextCapacity(type) != 0;
}

// Bytes the slot of a type takes in a parameter block.
constexpr size_t SlotSize(FieldType type) {
  switch (type) {
    case FieldType::T1:
    case FieldType::T2:
      return 1;
    case FieldType::T3:
      return 2;
    case FieldType::T20:
      return 5;
    case FieldType::T21:
      return kReferenceSize;
    case FieldType::T23:
    case FieldType::T24:
    case FieldType::T25:
      return 1 + kReferenceSize;
    case FieldType::T33:
      return 1 + kCatalogueEntries * kDeptEntrySize;
    case FieldType::T34:
      return 1 + kCatalogueEntries * kArtEntrySize;
    default:
      return TextCapacity(type) + 1;
  }
}

}  // namespace dax
