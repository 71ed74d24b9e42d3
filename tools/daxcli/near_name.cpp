/*
 * Finds the closest known name by edit distance and shortens long names for messages. NearName
 * measures each candidate with Distance and keeps the best one within its limit.
 */
#include "daxcli/near_name.h"

#include <algorithm>
#include <cctype>

namespace dax::cli {
namespace {

// Shared by both functions: a longer name is neither compared nor echoed in full.
constexpr size_t kLongestTypo = 64;

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Levenshtein distance over one row, without regard to case.
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's value at j - 1, which the single row has already
    // overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> NearName(std::string_view name, const std::vector<std::string>& names) {
  if (name.empty() || name.size() > kLongestTypo) return std::nullopt;
  const size_t allowed = std::max<size_t>(1, name.size() / 3);
  std::optional<std::string> best;
  // One past the limit, so only distances up to allowed win: 9 letters allow 3 edits, 5 allow 1.
  // Ties keep the earlier name.
  size_t best_distance = allowed + 1;
  for (const std::string& candidate : names) {
    const size_t d = Distance(name, candidate);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  return best;
}

std::string Shown(std::string_view name) {
  if (name.size() <= kLongestTypo) return std::string(name);
  return std::string(name.substr(0, kLongestTypo)) + "... (" + std::to_string(name.size()) +
         " bytes)";
}

}  // namespace dax::cli
