#include "register_identity.h"

#include <algorithm>

namespace dax::service {

using nlohmann::json;

namespace {

// The register's counters run in 16 bits.
int Ahead(int seen, int known) {
  return ((seen - known) % 65536 + 65536) % 65536;
}

// As the register sent them: what they count is its profile's business, and
// this rule needs none.
std::string Numbers(const Counters& c) {
  return "numbers " + std::to_string(c.words[0]) + ", " + std::to_string(c.words[1]) + ", " +
         std::to_string(c.words[2]);
}

}  // namespace

std::optional<std::string> IdentityProblem(const std::string& name,
                                           const std::optional<RegisterRecord>& known,
                                           const json& latest_before, const std::string& serial,
                                           const Counters& seen) {
  if (known && known->serial != serial)
    return "the register on " + name + "'s line has serial number " + serial +
           ", the journal knows " + name + " as " + known->serial + ": another register?";
  const json numbers = known ? known->numbers : latest_before;
  if (!numbers.is_object()) {
    if (seen.words[0] == 0 && seen.words[1] == 0 && seen.words[2] == 0) return std::nullopt;
    return "the journal holds nothing of " + name + " (serial " + serial + "), which shows " +
           Numbers(seen) + ": a fresh or restored journal?";
  }
  const Counters last = Counters::FromJson(numbers);
  // One attempt moves each number by one at most: the one running when the
  // journal last wrote them.
  int worst = 0;
  bool behind = false;
  for (int i = 0; i < 3; ++i) {
    worst = std::max(worst, Ahead(seen.words[i], last.words[i]));
    behind = behind || seen.words[i] < last.words[i];
  }
  if (worst <= 1) return std::nullopt;
  return name + " shows " + Numbers(seen) + ", the journal last knew " + Numbers(last) + ": " +
         (behind ? "the register is behind its journal (another register?)"
                 : "the register printed what this journal does not hold (a fresh or restored "
                   "journal?)");
}

}  // namespace dax::service
