// Writes one seed of the parameter-block harness per command of the table
// into the directory given: the code, then a block laid out for the command's
// request list with values of the kinds the methods put there. Texts fill
// their slots, lists claim records they do not carry.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/param_block.h"

namespace {

// Windows-1251: "Молоко 3,2% 1 л, код 4607654321098", repeated past any capacity.
std::string SampleText() {
  const std::string line = "\xCC\xEE\xEB\xEE\xEA\xEE 3,2% 1 \xEB, \xEA\xEE\xE4 4607654321098; ";
  std::string text;
  while (text.size() < 120) text += line;
  return text;
}

// A catalogue slot: a count of two, then numbered entries with short names.
std::vector<uint8_t> Catalogue(dax::FieldType type) {
  const bool articles = type == dax::FieldType::ArtList;
  const size_t entry = articles ? dax::kArtEntrySize : dax::kDeptEntrySize;
  std::vector<uint8_t> slot(dax::SlotSize(type), 0);
  slot[0] = 2;
  for (size_t j = 0; j < 2; ++j) {
    uint8_t* e = &slot[1 + j * entry];
    e[0] = static_cast<uint8_t>(j + 1);
    e[1] = 4;
    std::copy_n(j == 0 ? "Milk" : "Tea!", 4, e + 2);
    if (articles) e[12] = 1;
  }
  return slot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  using dax::FieldType;
  const std::string text = SampleText();
  for (const dax::CommandDescriptor& command : dax::CommandTable()) {
    dax::ParamBlock block;
    for (FieldType type : command.request) {
      switch (type) {
        case FieldType::Byte:
          block.Byte(1);
          break;
        case FieldType::Char:
          block.Char('1');
          break;
        case FieldType::Word:
          block.Word(12345);
          break;
        case FieldType::Position:
          block.Position(2, 10, 1);
          break;
        case FieldType::Reference:
          block.NoReference();
          break;
        case FieldType::FreeFieldList:
        case FieldType::SubDepList:
        case FieldType::PayFieldList:
          block.Byte(2).Word(1).Word(0);
          break;
        case FieldType::DeptList:
        case FieldType::ArtList:
          block.Raw(Catalogue(type));
          break;
        default:
          block.Text(type, text);
          break;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "/param_block-%02X", command.code);
    std::ofstream out(argv[1] + std::string(name), std::ios::binary);
    out.put(static_cast<char>(command.code));
    const auto bytes = block.Bytes();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
