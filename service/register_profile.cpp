/*
 * Turns the JSON text of a profile into a RegisterProfile and reads raw counters through it.
 * LoadProfile finds the file and hands its text to ParseProfile, which fills the optional parts
 * through small helpers: a missing key leaves its part empty, a wrong value rejects the whole
 * profile with a reason in error. Read and ReceiptOpen then apply the profile to a Counters, and a
 * part the profile leaves empty gives an empty result, not a zero.
 */
#include "register_profile.h"

#include <fstream>
#include <set>
#include <sstream>

#include "json_keys.h"
#include "routes.h"

#ifndef DAXD_PROFILE_FOLDER
#define DAXD_PROFILE_FOLDER "/usr/share/draveltax/profiles"
#endif

namespace dax::service {

using nlohmann::json;

namespace {

// Null for Unknown, so ToJson leaves the key out. The two words must stay the ones ParseProfile
// compares with.
const char* MovesName(Moves m) {
  return m == Moves::AtStart ? "at_start" : m == Moves::AtClose ? "at_close" : nullptr;
}

bool Fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// A missing key is a success that leaves out empty; only a value that is present and wrong fails.
// Callers chain these with ||, so the first failure keeps its message.
bool TakeWord(const json& numbers, const char* key, std::optional<int>& out, std::string& error) {
  const auto it = numbers.find(key);
  if (it == numbers.end()) return true;
  if (!it->is_number_integer() || *it < 1 || *it > 3)
    return Fail(error, std::string("\"numbers\".\"") + key + "\" is 1, 2 or 3");
  out = it->get<int>();
  return true;
}

bool TakeBit(const json& bits, const char* key, std::optional<uint16_t>& out, std::string& error) {
  const auto it = bits.find(key);
  if (it == bits.end()) return true;
  // Anything but an integer becomes 0 and is refused with a real 0. v & (v - 1) clears the lowest
  // set bit: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails. The upper bound keeps the cast to
  // uint16_t below lossless.
  const int64_t v = it->is_number_integer() ? it->get<int64_t>() : 0;
  // One bit of the 16-bit word.
  if (v <= 0 || v > 0x8000 || (v & (v - 1)) != 0)
    return Fail(error, std::string("\"state_bits\".\"") + key + "\" is one bit of the word");
  out = static_cast<uint16_t>(v);
  return true;
}

// The optional keeps "not stated" apart from false; the numbers 0 and 1 are refused.
bool TakeBool(const json& doc, const char* key, std::optional<bool>& out, std::string& error) {
  const auto it = doc.find(key);
  if (it == doc.end()) return true;
  if (!it->is_boolean()) return Fail(error, std::string("\"") + key + "\" is true or false");
  out = it->get<bool>();
  return true;
}

}  // namespace

// has_value() asks whether the fact is known, not whether it is true: a profile that says false
// here still decides.
bool RegisterProfile::DecidesReceipts() const {
  return receipt_word && receipt_moves != Moves::Unknown && cancel_moves_receipt.has_value();
}

// Writes only what is known: an empty profile gives {"profile":"unknown"}, with no empty "numbers"
// or "state_bits".
json RegisterProfile::ToJson() const {
  json out = {{"profile", name}};
  json numbers = json::object();
  if (shift_word) numbers["shift"] = *shift_word;
  if (document_word) numbers["document"] = *document_word;
  if (receipt_word) numbers["receipt"] = *receipt_word;
  if (!numbers.empty()) out["numbers"] = numbers;
  if (const char* m = MovesName(receipt_moves)) out["receipt_number_moves"] = m;
  if (cancel_moves_receipt) out["cancel_moves_receipt_number"] = *cancel_moves_receipt;
  if (!documents_counted.empty()) out["documents_counted"] = documents_counted;
  json bits = json::object();
  if (shift_open_bit) bits["shift_open"] = *shift_open_bit;
  if (receipt_open_bit) bits["receipt_open"] = *receipt_open_bit;
  if (!bits.empty()) out["state_bits"] = bits;
  if (refusals_echo_code) out["refusals_echo_code"] = *refusals_echo_code;
  return out;
}

std::optional<RegisterProfile> ParseProfile(const std::string& text, std::string& error) {
  // With exceptions off, malformed text comes back as a discarded value, tested next.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "a profile is a JSON object";
    return std::nullopt;
  }
  RegisterProfile p;
  if (!OnlyKnownKeys(
          doc,
          {"profile", "summary", "numbers", "receipt_number_moves", "cancel_moves_receipt_number",
           "documents_counted", "state_bits", "refusals_echo_code", "qualification"},
          "profile", error))
    return std::nullopt;
  const auto name = doc.find("profile");
  if (name == doc.end() || !name->is_string() || name->get<std::string>().empty()) {
    error = "\"profile\" names the profile";
    return std::nullopt;
  }
  p.name = name->get<std::string>();
  if (const auto n = doc.find("numbers"); n != doc.end()) {
    if (!n->is_object() || !OnlyKnownKeys(*n, {"shift", "document", "receipt"}, "numbers", error) ||
        !TakeWord(*n, "shift", p.shift_word, error) ||
        !TakeWord(*n, "document", p.document_word, error) ||
        !TakeWord(*n, "receipt", p.receipt_word, error))
      return std::nullopt;
    const std::set<int> words = {p.shift_word.value_or(-1), p.document_word.value_or(-2),
                                 p.receipt_word.value_or(-3)};
    if (words.size() != 3) {
      error = "\"numbers\": two counters in one word";
      return std::nullopt;
    }
  }
  if (const auto m = doc.find("receipt_number_moves"); m != doc.end()) {
    // A value that is not a string equals neither word and ends in the error below.
    if (*m == "at_start")
      p.receipt_moves = Moves::AtStart;
    else if (*m == "at_close")
      p.receipt_moves = Moves::AtClose;
    else {
      error = "\"receipt_number_moves\" is \"at_start\" or \"at_close\"";
      return std::nullopt;
    }
  }
  if (!TakeBool(doc, "cancel_moves_receipt_number", p.cancel_moves_receipt, error) ||

      !TakeBool(doc, "refusals_echo_code", p.refusals_echo_code, error))
    return std::nullopt;
  // The allowed kinds come from kJobKinds, so a new kind run as Runner::Document is accepted here
  // without a change; "receipt" and "text" are refused.
  if (const auto d = doc.find("documents_counted"); d != doc.end()) {
    // The kinds that print one document each, as the job-kind table says.
    std::set<std::string> kinds;
    std::string names;
    for (const JobKind& k : kJobKinds)
      if (k.runner == Runner::Document) {
        kinds.insert(k.kind);
        names += (names.empty() ? "" : ", ") + std::string(k.kind);
      }
    if (!d->is_array()) {
      error = "\"documents_counted\" is a list of job kinds";
      return std::nullopt;
    }
    for (const json& k : *d) {
      if (!k.is_string() || !kinds.count(k.get<std::string>())) {
        error = "\"documents_counted\" holds only " + names;
        return std::nullopt;
      }
      p.documents_counted.insert(k.get<std::string>());
    }
  }
  if (const auto b = doc.find("state_bits"); b != doc.end()) {
    if (!b->is_object() ||
        !OnlyKnownKeys(*b, {"shift_open", "receipt_open"}, "state_bits", error) ||
        !TakeBit(*b, "shift_open", p.shift_open_bit, error) ||
        !TakeBit(*b, "receipt_open", p.receipt_open_bit, error))
      return std::nullopt;
  }
  return p;
}

std::string DefaultProfileFolder() {
  return DAXD_PROFILE_FOLDER;
}

std::optional<RegisterProfile> LoadProfile(const std::string& name_or_path,
                                           const std::string& folder, std::string& error) {
  // Needs no file: every part stays empty. A file unknown.json in the folder can only be reached
  // by a path.
  if (name_or_path == "unknown") return RegisterProfile{};
  std::string path = name_or_path;
  if (path.find('/') == std::string::npos) {
    // A name, never a path in disguise.
    for (char ch : name_or_path)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_') {
        error = "a profile name is letters, digits, '-' and '_'";
        return std::nullopt;
      }
    path = folder + "/" + name_or_path + ".json";
  }
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot read the profile";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto p = ParseProfile(text.str(), error);
  // ParseProfile does not know where its text came from, so the path is put before its reason.
  if (!p) error = path + ": " + error;
  return p;
}

json Counters::ToJson() const {
  return {{"state", state}, {"words", {words[0], words[1], words[2]}}};
}

Counters Counters::FromJson(const json& j) {
  Counters c;
  if (!j.is_object()) return c;
  c.state = j.value("state", 0);
  // Only a list of exactly three is read by position, and an element that is not an integer counts
  // as 0.
  if (const auto w = j.find("words"); w != j.end() && w->is_array() && w->size() == 3) {
    for (size_t i = 0; i < 3; ++i)
      c.words[i] = (*w)[i].is_number_integer() ? (*w)[i].get<int>() : 0;
  } else {
    // Journals written before profiles held the three numbers by name.
    c.words[0] = j.value("shift", 0);
    c.words[1] = j.value("document", 0);
    c.words[2] = j.value("receipt", 0);
  }
  return c;
}

// Nothing means the profile names no such bit, which differs from closed. With bit 4, state 5
// gives 5 & 4 = 4, open.
std::optional<bool> ReceiptOpen(const RegisterProfile& p, int state_word) {
  if (!p.receipt_open_bit) return std::nullopt;
  return (state_word & *p.receipt_open_bit) != 0;
}

// Profile words count from 1 and the array from 0: document_word 2 reads words[1]. The range check
// in TakeWord is what keeps these indexes inside the array.
Reading Read(const RegisterProfile& p, const Counters& c) {
  Reading r;
  if (p.shift_word) r.shift = c.words[*p.shift_word - 1];
  if (p.document_word) r.document = c.words[*p.document_word - 1];
  if (p.receipt_word) r.receipt = c.words[*p.receipt_word - 1];
  if (p.shift_open_bit) r.shift_open = (c.state & *p.shift_open_bit) != 0;
  r.receipt_open = ReceiptOpen(p, c.state);
  return r;
}

}  // namespace dax::service
