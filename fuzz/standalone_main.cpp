// Runs a fuzz harness without libFuzzer: the seed inputs, then a bounded
// number of deterministic mutations of them, so a plain test run (and the
// sanitizer run) exercises every harness.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the harness linked with this main. Its return value is ignored, so a failure shows
// only as an abort or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // A file that cannot be opened yields an empty seed, not an error.
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // With no seeds, the modulo by seeds.size() below would divide by zero.
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  // The fixed seed makes a failing run repeatable with the same seed files in the same order.
  std::mt19937 random(12345);
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<uint8_t> input = seeds[random() % seeds.size()];
    // One to eight edits, applied on top of each other.
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
        case 0:
          if (!input.empty()) input[random() % input.size()] = static_cast<uint8_t>(random());
          break;
        case 1:
          // The new byte goes before an existing one; empty input takes it at the start, avoiding
          // a modulo by zero.
          input.insert(input.begin() + (input.empty() ? 0 : random() % input.size()),
                       static_cast<uint8_t>(random()));
          break;
        case 2:
          if (!input.empty()) input.erase(input.begin() + random() % input.size());
          break;
        default:
          // The new length is 0 to 1499: a shorter one truncates, a longer one pads with a single
          // repeated random byte.
          input.resize(random() % 1500, static_cast<uint8_t>(random()));
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%d inputs ran\n", kRounds + static_cast<int>(seeds.size()));
  return 0;
}
