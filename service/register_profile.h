// What daxd may assume about one register model beyond what the protocol
// guarantees: which word of the answer to GetNumbers counts documents and
// receipts and when each moves, and which bits of the state word say shift
// open and receipt open. A part left out is not assumed; with nothing known
// (the profile "unknown") daxd relies on the protocol alone, and where that
// cannot decide, a job ends uncertain rather than on a guess.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace dax::service {

enum class Moves { Unknown, AtStart, AtClose };

struct RegisterProfile {
  std::string name = "unknown";
  // 1 to 3: the word of GetNumbers' answer (after the state word).
  std::optional<int> shift_word, document_word, receipt_word;
  // When the receipt number moves, and whether a cancelled receipt moves it
  // (with AtStart: keeps the number it took; with AtClose: takes one).
  Moves receipt_moves = Moves::Unknown;
  std::optional<bool> cancel_moves_receipt;
  // The jobs of one document (xreport, shift_open, shift_close, cash) whose
  // document moves the document number by exactly one: each kind is a fact
  // of its own, a register need not number a cash movement as it does a
  // report.
  std::set<std::string> documents_counted;
  std::optional<uint16_t> shift_open_bit, receipt_open_bit;
  // Whether a refusal's answer carries the request's command code.
  std::optional<bool> refusals_echo_code;

  // Enough to tell from the numbers whether a receipt printed.
  bool DecidesReceipts() const;
  bool DecidesDocument(const std::string& kind) const {
    return document_word && documents_counted.count(kind) > 0;
  }

  nlohmann::json ToJson() const;
};

// A profile file's text; nothing, and why, when it is not one.
std::optional<RegisterProfile> ParseProfile(const std::string& text, std::string& error);

// NAME from the profile folder, or a path (anything with a '/').
std::optional<RegisterProfile> LoadProfile(const std::string& name_or_path,
                                           const std::string& folder, std::string& error);

// Where the installed profiles are.
std::string DefaultProfileFolder();

// The raw answer to GetNumbers, as the register sent it.
struct Counters {
  int state = 0;
  int words[3] = {0, 0, 0};
  nlohmann::json ToJson() const;
  static Counters FromJson(const nlohmann::json& j);
};

// The parts of an answer a profile gives meaning to; nothing where it does not.
struct Reading {
  std::optional<int> shift, document, receipt;
  std::optional<bool> shift_open, receipt_open;
};
Reading Read(const RegisterProfile& profile, const Counters& c);
// The state word alone, as every answer carries it.
std::optional<bool> ReceiptOpen(const RegisterProfile& profile, int state_word);

}  // namespace dax::service
