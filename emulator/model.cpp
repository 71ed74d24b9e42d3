/*
 * Holds the table of register models and finds one by its exact name. Each entry starts from the
 * defaults of Model and sets just what differs.
 */
#include "emulator/model.h"

namespace dax::emu {

const std::vector<Model>& Models() {
  // Built once, on first use, and const from then on, so the pointers FindModel gives out stay
  // valid while the program runs.
  static const std::vector<Model> models = [] {
    Model standard;
    standard.name = "standard";
    standard.summary = "numbers move when a document begins; bits 0x02 shift, 0x04 receipt";

    Model at_close;
    at_close.name = "counts-at-close";
    at_close.summary = "numbers move only when a document ends; a cancel gives the receipt's back";
    at_close.counts_at_close = true;

    Model shuffled;
    shuffled.name = "shuffled";
    shuffled.summary =
        "0x35 answers receipt, shift, document; bits 0x20 shift, 0x40 receipt; refusals "
        "without the command code";
    // With shift 3, document 40 and receipt 25, the answer holds 25, 3, 40.
    shuffled.numbers = {Counter::Receipt, Counter::Shift, Counter::Document};
    shuffled.shift_open_bit = 0x20;
    shuffled.receipt_open_bit = 0x40;
    shuffled.free_text_bit = 0x80;
    shuffled.echoes_refusals = false;
    return std::vector<Model>{standard, at_close, shuffled};
  }();
  return models;
}

const Model* FindModel(std::string_view name) {
  for (const Model& m : Models())
    if (m.name == name) return &m;
  // An unknown name gives null, not the default model.
  return nullptr;
}

}  // namespace dax::emu
