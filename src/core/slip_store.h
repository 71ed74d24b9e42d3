// Slip documents and catalogue lists held between calls. Each held record is
// kept in the field order of the command that sends it, and Block() lays it
// out as that command's parameter block for the shared encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/param_block.h"

namespace dax {

// The state letter of a document form. The basic form never reaches D.
enum class SlipState : char { N = 'N', A = 'A', B = 'B', C = 'C', D = 'D' };

inline constexpr size_t kMaxFreeFields = 248;
inline constexpr size_t kMaxPayFields = 6;
inline constexpr size_t kMaxSubDeps = 16;
inline constexpr size_t kMaxCatalogueEntries = 255;

inline constexpr size_t kSlipTextCapacity = 80;  // OperName, free-field Info
inline constexpr size_t kCatalogueNameCapacity = 10;

// Where and how one standard field is printed; the client's values keep
// their low 16 or 8 bits.
struct FieldPos {
  uint16_t line = 0;
  uint16_t column = 0;
  uint8_t font = 0;

  static FieldPos From(int32_t line, int32_t column, int32_t font) {
    return {static_cast<uint16_t>(line), static_cast<uint16_t>(column), static_cast<uint8_t>(font)};
  }
  bool operator==(const FieldPos&) const = default;
};

// List entries, packed in the record layouts the encoder reads.
PackedRecord FreeFieldEntry(int32_t line, int32_t column, int32_t font, int32_t print_mode,
                            int32_t jour_no, std::string_view info);
PackedRecord PayFieldEntry(int32_t line, int32_t column, int32_t font, int32_t pay_mode,
                           std::string_view sum_text);
PackedRecord SubDepEntry(int32_t sub_dep_num, std::string_view sum_text);

// The basic document, printed by 0x71 and 0x73.
struct FiscalDoc {
  uint8_t DocType = 0;
  uint8_t PayType = 0;
  uint8_t FlipFOffs = 0;
  uint8_t PageNum = 0;
  uint8_t HCopyNum = 0;
  uint8_t VCopyNum = 0;
  uint16_t LOffs = 0;
  uint16_t VGap = 0;
  uint8_t LGap = 0;
  FieldPos SerNo, DocNo, Date, Time, Inn, Oper;
  std::string OperName;
  FieldPos Sum;
  std::string SumText;
  std::vector<PackedRecord> FreeFields;

  // Made with its free-field array at full capacity.
  FiscalDoc();
  // The request block of 0x71/0x73. It refers to FreeFields, so the
  // document must outlive the command.
  ParamBlock Block() const;
  bool operator==(const FiscalDoc&) const = default;
};

// The extended document, printed by 0x74 and 0x75.
struct FiscalDocPlus {
  uint8_t DocType = 0;
  uint8_t FlipFOffs = 0;
  uint8_t PageNum = 0;
  uint8_t HCopyNum = 0;
  uint8_t VCopyNum = 0;
  uint16_t LOffs = 0;
  uint16_t VGap = 0;
  uint8_t LGap = 0;
  FieldPos SerNo, DocNo, OperNo, Date, Time, Inn, Dep;
  uint8_t DepartNum = 0;
  FieldPos Art;
  uint8_t ArticlesNum = 0;
  FieldPos Oper;
  std::string OperName;
  FieldPos Sum;
  std::string SumText;
  std::vector<PackedRecord> SubDeps;
  std::vector<PackedRecord> PayFields;
  std::vector<PackedRecord> FreeFields;

  FiscalDocPlus();
  // The request block of 0x74/0x75; refers to the three lists.
  ParamBlock Block() const;
  bool operator==(const FiscalDocPlus&) const = default;
};

struct DeptEntry {
  uint8_t number = 0;
  std::string name;  // at most 10 characters
  bool operator==(const DeptEntry&) const = default;
};

struct ArtEntry {
  uint8_t number = 0;
  std::string name;  // at most 10 characters
  uint8_t flag = 0;
  bool operator==(const ArtEntry&) const = default;
};

// The departments waiting for 0x60.
struct DeptList {
  std::vector<DeptEntry> entries;

  ParamBlock Block() const;
  bool operator==(const DeptList&) const = default;
};

// The articles waiting for 0x63, under the department SetArt names.
struct ArtList {
  uint8_t DepNum = 0;
  std::vector<ArtEntry> entries;

  ParamBlock Block() const;
  bool operator==(const ArtList&) const = default;
};

// A document is held exactly while its form's state is not N; the store owns
// everything it holds, so releasing is resetting.
struct SlipStore {
  SlipState DocState = SlipState::N;
  std::unique_ptr<FiscalDoc> CurrentDoc;
  SlipState PlusDocState = SlipState::N;
  std::unique_ptr<FiscalDocPlus> CurrentPlusDoc;
  std::unique_ptr<DeptList> Depts;
  std::unique_ptr<ArtList> Arts;

  void ReleaseDoc();
  void ReleasePlusDoc();
};

}  // namespace dax
