/*
 * Packs slip data into the byte layouts that the print and catalogue commands expect. The entry
 * functions turn the client's values into finished records, which a document holds in its lists
 * until its Block() joins them to the scalar fields. The catalogue lists keep plain entries
 * instead and are packed as a whole when their Block() is called. In all of these the order of the
 * appending calls is the layout, so moving a line changes what the register reads. The release
 * methods drop a document together with its state letter.
 */
#include "core/slip_store.h"

#include <algorithm>

namespace dax {

// Uses a temporary ParamBlock as a packer, so a list record is built with the same field writers
// as a whole command.
PackedRecord FreeFieldEntry(int32_t line, int32_t column, int32_t font, int32_t print_mode,
                            int32_t jour_no, std::string_view info) {
  ParamBlock record;
  record.Word(line)
      .Word(column)
      .Byte(font)
      .Byte(print_mode)
      .Byte(jour_no)
      .Text(FieldType::Text80, info);
  // The local block has no further use, so its bytes are taken from it as an rvalue.
  return std::move(record).TakeBytes();
}

// The sum travels as text in a Text19 field, not as a number.
PackedRecord PayFieldEntry(int32_t line, int32_t column, int32_t font, int32_t pay_mode,
                           std::string_view sum_text) {
  ParamBlock record;
  record.Word(line).Word(column).Byte(font).Byte(pay_mode).Text(FieldType::Text19, sum_text);
  return std::move(record).TakeBytes();
}

// Unlike the other two kinds of entry, this one carries no line, column or font.
PackedRecord SubDepEntry(int32_t sub_dep_num, std::string_view sum_text) {
  ParamBlock record;
  record.Byte(sub_dep_num).Text(FieldType::Text19, sum_text);
  return std::move(record).TakeBytes();
}

namespace {

ParamBlock& Put(ParamBlock& block, const FieldPos& pos) {
  return block.Position(pos.line, pos.column, pos.font);
}

// A catalogue name in its slot: length byte and ten characters.
void PutName(std::vector<uint8_t>& out, const std::string& name) {
  // Longer names are cut to ten characters, which also keeps the length within its byte. The slot
  // always takes 11 bytes: "Milk" becomes 4, its four letters and six zeros.
  const size_t length = std::min(name.size(), kCatalogueNameCapacity);
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(length));
  out.insert(out.end(), kCatalogueNameCapacity - length, 0);
}

// Entries past the count are never read; the slot keeps its full size so the
// block matches the command's layout.
void PadTo(std::vector<uint8_t>& out, size_t size) {
  // Only grows the buffer; one already at or above the size is left as it is.
  if (out.size() < size) out.resize(size, 0);
}

}  // namespace

FiscalDoc::FiscalDoc() {
  // Reserves capacity only; the list starts empty, and appending up to 248 entries needs no
  // reallocation.
  FreeFields.reserve(kMaxFreeFields);
}

ParamBlock FiscalDoc::Block() const {
  ParamBlock block;
  block.Byte(DocType).Byte(PayType).Byte(FlipFOffs).Byte(PageNum).Byte(HCopyNum).Byte(VCopyNum);
  block.Word(LOffs).Word(VGap).Byte(LGap);
  // The order inside the braces is the order in the request. Oper comes last because its text,
  // OperName, has to follow it directly.
  for (const FieldPos* pos : {&SerNo, &DocNo, &Date, &Time, &Inn, &Oper}) Put(block, *pos);
  block.Text(FieldType::Text80, OperName);
  Put(block, Sum);
  block.Text(FieldType::Text19, SumText);
  // The list closes the block, after the fields of fixed order.
  block.List(FreeFields);
  return block;
}

FiscalDocPlus::FiscalDocPlus() {
  SubDeps.reserve(kMaxSubDeps);
  PayFields.reserve(kMaxPayFields);
  FreeFields.reserve(kMaxFreeFields);
}

// Differs from the basic layout in more than its added lists: there is no PayType, and OperNo, Dep
// and Art have positions of their own.
ParamBlock FiscalDocPlus::Block() const {
  ParamBlock block;
  block.Byte(DocType).Byte(FlipFOffs).Byte(PageNum).Byte(HCopyNum).Byte(VCopyNum);
  block.Word(LOffs).Word(VGap).Byte(LGap);
  // The loop stops at Dep because the DepartNum byte must come right after that position, just as
  // ArticlesNum follows Art.
  for (const FieldPos* pos : {&SerNo, &DocNo, &OperNo, &Date, &Time, &Inn, &Dep}) Put(block, *pos);
  block.Byte(DepartNum);
  Put(block, Art);
  block.Byte(ArticlesNum);
  Put(block, Oper);
  block.Text(FieldType::Text80, OperName);
  Put(block, Sum);
  block.Text(FieldType::Text19, SumText);
  // The three lists go out in this order, which is also the order of their members in the struct.
  block.List(SubDeps).List(PayFields).List(FreeFields);
  return block;
}

ParamBlock DeptList::Block() const {
  std::vector<uint8_t> raw;
  raw.reserve(SlotSize(FieldType::DeptList));
  // The count has a single byte, so the list must hold no more than kMaxCatalogueEntries, 255; a
  // count of 256 would be written as 0.
  raw.push_back(static_cast<uint8_t>(entries.size()));
  for (const DeptEntry& entry : entries) {
    raw.push_back(entry.number);
    PutName(raw, entry.name);
  }
  // An entry takes 12 bytes, one for the number and 11 for the name. Two departments fill 1 + 2 *
  // 12 = 25 bytes, and zeros make up the rest of the slot.
  PadTo(raw, SlotSize(FieldType::DeptList));
  ParamBlock block;
  block.Raw(raw);
  return block;
}

ParamBlock ArtList::Block() const {
  std::vector<uint8_t> raw;
  raw.reserve(SlotSize(FieldType::ArtList));
  raw.push_back(static_cast<uint8_t>(entries.size()));
  for (const ArtEntry& entry : entries) {
    raw.push_back(entry.number);
    PutName(raw, entry.name);
    // The flag follows the padded name, which makes an article 13 bytes long: three of them take 1
    // + 3 * 13 = 40 bytes before the padding.
    raw.push_back(entry.flag);
  }
  PadTo(raw, SlotSize(FieldType::ArtList));
  ParamBlock block;
  // The department number is a field of its own ahead of the list, so it is not counted in the
  // slot size.
  block.Byte(DepNum).Raw(raw);
  return block;
}

// Pointer and state change together, because the state tables read N as no document held. Calling
// this with nothing held changes nothing.
void SlipStore::ReleaseDoc() {
  CurrentDoc.reset();
  DocState = SlipState::N;
}

// Touches the extended form alone; a basic document that is still held stays as it is.
void SlipStore::ReleasePlusDoc() {
  CurrentPlusDoc.reset();
  PlusDocState = SlipState::N;
}

}  // namespace dax
