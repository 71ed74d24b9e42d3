#include "register_identity.h"

#include <algorithm>

namespace dax::service {

using nlohmann::json;

namespace {

// The register's counters run in 16 bits.
int Ahead(int seen, int known) {
  return ((seen - known) % 65536 + 65536) % 65536;
}

std::string Numbers(const Counters& c) {
  return "shift " + std::to_string(c.shift) + ", document " + std::to_string(c.document) +
         ", receipt " + std::to_string(c.receipt);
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
    if (seen.shift == 0 && seen.document == 0 && seen.receipt == 0) return std::nullopt;
    return "the journal holds nothing of " + name + " (serial " + serial + "), which shows " +
           Numbers(seen) + ": a fresh or restored journal?";
  }
  const Counters last = Counters::FromJson(numbers);
  // One attempt moves each counter by one at most: the one running when the
  // journal last wrote them.
  const int worst = std::max({Ahead(seen.shift, last.shift), Ahead(seen.document, last.document),
                              Ahead(seen.receipt, last.receipt)});
  if (worst <= 1) return std::nullopt;
  const bool behind =
      seen.document < last.document || seen.receipt < last.receipt || seen.shift < last.shift;
  return name + " shows " + Numbers(seen) + ", the journal last knew " + Numbers(last) + ": " +
         (behind ? "the register is behind its journal (another register?)"
                 : "the register printed what this journal does not hold (a fresh or restored "
                   "journal?)");
}

}  // namespace dax::service
