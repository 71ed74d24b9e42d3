/*
 * Checks the register's answer, splits it at its FS bytes and decodes the fields into a binary
 * block. The readers share one bounded view of the buffer in the driver state, and the indexed
 * ones also share a list of FS positions kept there. CheckAnswer has to run before DecodeAnswer,
 * because the latter rewrites the buffer in another code page and the checksum covers the bytes as
 * received. Whoever changes the buffer calls AnswerReplaced before fields are read through the
 * index.
 */
#include "core/answer.h"

#include <algorithm>
#include <cstring>

#include "core/command_table.h"
#include "core/commands.h"
#include "core/hex.h"
#include "core/request_frame.h"
#include "core/result_codes.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

// A view into the state's buffer, not a copy, so it changes with the buffer. The cap keeps a
// larger AnswerLength from reaching past kAnswerCapacity, and so bounds the number of FS positions
// IndexOf can store.
std::string_view AnswerBytes(const DriverState& state) {
  return std::string_view(reinterpret_cast<const char*>(state.AnswerBuffer.data()),
                          std::min<size_t>(state.AnswerLength, kAnswerCapacity));
}

// Writes a length byte and then the text, with no ending zero: "AB" becomes 2, 'A', 'B'. The rest
// of the slot is left untouched, so the block must be zeroed beforehand and must hold capacity + 1
// bytes from at.
void PutText(std::vector<uint8_t>& out, size_t at, std::string_view text, size_t capacity) {
  const size_t length = std::min(text.size(), capacity);
  out[at] = static_cast<uint8_t>(length);
  std::memcpy(out.data() + at + 1, text.data(), length);
}

}  // namespace

bool CheckAnswer(const DriverState& state) {
  // Only the bytes received count: what lies beyond them is left over from a
  // longer answer before and must not complete a short one.
  const std::string_view bytes = AnswerBytes(state);
  const size_t etx = bytes.find(static_cast<char>(kETX));
  if (etx == std::string_view::npos) return false;
  const HexReading word = HexToWord(bytes.substr(etx + 1, 4));
  // The ETX itself is part of the sum; the digits after it are not. Since etx + 1 is at most the
  // size, a view that ends at the ETX gives an empty text above rather than an exception.
  return word.ok && word.value == Checksum(bytes.substr(0, etx + 1));
}

int32_t AnswerStatus(const DriverState& state) {
  const std::string_view bytes = AnswerBytes(state);
  // substr throws when it starts beyond the end, so an answer too short to hold a status is given
  // an empty text instead.
  const std::string_view status = bytes.size() > 13 ? bytes.substr(13, 4) : std::string_view();
  return static_cast<int32_t>(HexToWord(status).value & 0xFF);
}

uint8_t CountDelimiters(const DriverState& state) {
  const std::string_view bytes = AnswerBytes(state);
  return static_cast<uint8_t>(std::count(bytes.begin(), bytes.end(), static_cast<char>(kFS)));
}

// Walks from the start on each call. For "A", FS, "B", FS, "C", field 1 is "B", field 2 is "C" and
// field 3 is empty; the text before the first FS has no number here.
std::string ExtractField(const DriverState& state, int n) {
  if (n < 1) return {};
  const std::string_view bytes = AnswerBytes(state);
  size_t at = 0;
  for (int seen = 0; seen < n; ++seen) {
    const size_t fs = bytes.find(static_cast<char>(kFS), at);
    if (fs == std::string_view::npos) return {};
    at = fs + 1;
  }
  const size_t end = bytes.find(static_cast<char>(kFS), at);
  std::string_view field =
      bytes.substr(at, end == std::string_view::npos ? bytes.size() - at : end - at);
  return std::string(field.substr(0, kMaxFieldLength));
}

void AnswerReplaced(DriverState& state) {
  // Dropping the flag is enough, as IndexOf resets the count and overwrites the positions when it
  // rebuilds.
  state.FieldIndex.built = false;
}

namespace {

// Fills the index on a const state, so even a plain read may write to FieldIndex, and threads
// sharing one state must not read fields at the same time. A new answer of the same length passes
// the length check, which is why AnswerReplaced is still needed.
const AnswerIndex& IndexOf(const DriverState& state) {
  AnswerIndex& index = state.FieldIndex;
  // The length check guards against a writer that did not say so.
  if (index.built && index.length == state.AnswerLength) return index;
  const std::string_view bytes = AnswerBytes(state);
  index.count = 0;
  // The array has one place for each byte the view can hold, so an answer made up of FS bytes
  // alone still fits, and each position fits 16 bits.
  for (size_t at = bytes.find(static_cast<char>(kFS)); at != std::string_view::npos;
       at = bytes.find(static_cast<char>(kFS), at + 1))
    index.fs[index.count++] = static_cast<uint16_t>(at);
  index.length = state.AnswerLength;
  index.built = true;
  return index;
}

}  // namespace

uint8_t IndexedFieldCount(const DriverState& state) {
  return static_cast<uint8_t>(IndexOf(state).count);
}

std::string_view IndexedField(const DriverState& state, int n) {
  const AnswerIndex& index = IndexOf(state);
  // Compared with the full count, not with the 8-bit one that IndexedFieldCount returns.
  if (n < 1 || n > index.count) return {};
  const std::string_view bytes = AnswerBytes(state);
  // With FS bytes at 2 and 5, field 1 starts at 3 and ends at 5, two bytes long. Neighbouring FS
  // bytes give start and end alike and so an empty field; the last field runs to the end of the
  // answer.
  const size_t at = index.fs[n - 1] + 1u;
  const size_t end = n < index.count ? index.fs[n] : bytes.size();
  return bytes.substr(at, std::min(end - at, kMaxFieldLength));
}

// Two cursors run side by side: f over the answer's fields and at over the block. An unknown code
// or a command without answer fields leaves out as it was, while a field that fails to read leaves
// it partly filled, so out counts only when 0 is returned for a command with answer fields. Call
// it once per answer, since a second call would convert text that is already converted.
int32_t DecodeAnswer(DriverState& state, uint32_t code, std::vector<uint8_t>& out) {
  const CommandDescriptor* entry = FindCommand(code);
  if (entry == nullptr) return result::kBadCommandCode;
  // Up to the first zero byte, but never into bytes left from an earlier answer.
  auto& buffer = state.AnswerBuffer;
  const std::string_view bytes = AnswerBytes(state);
  const size_t length = std::min(bytes.find('\0'), bytes.size());
  codepage::OemToAnsiInPlace(std::span(buffer.data(), length));
  // The conversion changes bytes but not the length, so the length check in IndexOf would not
  // notice it.
  AnswerReplaced(state);
  if (entry->answer.empty()) return 0;

  // Zeroing matters: texts shorter than their slot and list entries that were not sent are not
  // written below.
  out.assign(BlockSize(entry->answer), 0);
  const int c = IndexedFieldCount(state);
  const bool list_answer = entry->code == cmd::kGetDepartments || entry->code == cmd::kGetArticles;
  // The FS count must exceed the number of the last field read, so an FS follows that field too.
  // GetNumbers has three answer fields, numbers 5 to 7, and needs at least 8 FS bytes. The two
  // list answers vary in length and work out their entry count from what came.
  if (!list_answer && (c < 5 || c - 5 < static_cast<int>(entry->answer.size())))
    return result::kBadAnswerStructure;

  int f = 5;
  size_t at = 0;
  for (FieldType type : entry->answer) {
    switch (type) {
      case FieldType::Byte: {
        const HexReading r = HexToByte(IndexedField(state, f++));
        if (!r.ok) return result::kBadAnswerStructure;
        out[at] = static_cast<uint8_t>(r.value);
        break;
      }
      case FieldType::Char: {
        const std::string_view field = IndexedField(state, f++);
        // An empty field has no first character to read, so it is stored as 0.
        out[at] = field.empty() ? 0 : static_cast<uint8_t>(field[0]);
        break;
      }
      case FieldType::Word: {
        const HexReading r = HexToWord(IndexedField(state, f++));
        if (!r.ok) return result::kBadAnswerStructure;
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        out[at] = static_cast<uint8_t>(r.value);
        out[at + 1] = static_cast<uint8_t>(r.value >> 8);
        break;
      }
      case FieldType::DeptList:
      case FieldType::ArtList: {
        const bool articles = type == FieldType::ArtList;
        const int per_entry = articles ? 3 : 2;
        const size_t entry_size = articles ? kArtEntrySize : kDeptEntrySize;
        // Only whole entries count: with 12 FS bytes and f at 5, seven fields remain, which make
        // two articles of three fields, and the odd one is ignored. With fewer than 5 FS bytes the
        // difference is negative and the list is empty.
        const int available = std::max(0, c - f) / per_entry;
        const int count = std::min<int>(available, 255);
        out[at] = static_cast<uint8_t>(count);
        for (int j = 0; j < count; ++j) {
          // The list starts with its count byte, hence the 1. In an entry the number comes first,
          // then a length byte and ten characters, then for articles the flag at offset 12. An
          // article's flag is sent before its text, so the reads below follow the wire and not the
          // block.
          const size_t slot = at + 1 + static_cast<size_t>(j) * entry_size;
          const HexReading number = HexToByte(IndexedField(state, f++));
          if (!number.ok) return result::kBadAnswerStructure;
          out[slot] = static_cast<uint8_t>(number.value);
          if (articles) {
            const HexReading flag = HexToByte(IndexedField(state, f++));
            if (!flag.ok) return result::kBadAnswerStructure;
            out[slot + 12] = static_cast<uint8_t>(flag.value);
          }
          PutText(out, slot + 1, IndexedField(state, f++), 10);
        }
        break;
      }
      default:
        PutText(out, at, IndexedField(state, f++), TextCapacity(type));
        break;
    }
    // A list may have used up many fields, yet it takes a single slot of fixed size, so at moves
    // on by the type and not by what was read.
    at += SlotSize(type);
  }
  return 0;
}

}  // namespace dax
