// What the driver's own work costs beside the same job written by hand in
// the same run: reading every field of an answer of 1, 50 and 200 fields
// with GetFldStr against one split of the answer, and laying out an
// ItemReceipt request against appending its fields to a frame directly.
// The field figures are per field (the "per_field" counter); the driver
// should stay linear in the number of fields and within twice the hand
// split, and its request within twice the hand-written frame.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/func.h"
#include "core/amount_text.h"
#include "core/answer.h"
#include "core/commands.h"
#include "core/driver_state.h"
#include "core/hex.h"
#include "core/param_block.h"
#include "core/request_frame.h"
#include "platform/code_pages.h"

namespace {

using namespace dax;

constexpr char kFieldEnd = static_cast<char>(kFS);

// An answer with the usual four leading fields and then n fields of three
// digits each, checksum included.
std::string AnswerOf(int n) {
  std::string text(1, static_cast<char>(kSTX));
  for (const char* field : {"111", "0000", "00", "0000", "0000"})
    text += std::string(field) + kFieldEnd;
  for (int i = 4; i < n; ++i) text += std::to_string(100 + i % 900) + kFieldEnd;
  text.push_back(static_cast<char>(kETX));
  AppendHexWord(text, Checksum(text));
  return text;
}

void Load(const std::string& answer) {
  DriverState& s = Driver();
  s.AnswerBuffer.fill(0);
  std::copy(answer.begin(), answer.end(), s.AnswerBuffer.begin());
  s.AnswerLength = static_cast<uint16_t>(answer.size());
  AnswerReplaced(s);
  s.LinkOpen = true;  // the field readers ask for an open link, nothing more
}

void PerField(benchmark::State& state, int fields) {
  state.counters["per_field"] = benchmark::Counter(
      fields, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GetFldStr(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string answer = AnswerOf(n);
  TFunc f;
  for (auto _ : state) {
    // A new answer each round, as after every command.
    Load(answer);
    for (LONG i = 1; i <= n; ++i) {
      BSTR text = nullptr;
      f.GetFldStr(i, &text);
      benchmark::DoNotOptimize(text);
      SysFreeString(text);
    }
  }
  PerField(state, n);
}
BENCHMARK(BM_GetFldStr)->Arg(1)->Arg(50)->Arg(200);

// The baseline: one pass over the answer, each field widened into a BSTR of
// its own, as a client splitting GetAnswer itself would do.
void BM_HandSplit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string answer = AnswerOf(n);
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    Load(answer);
    const DriverState& s = Driver();
    const std::string_view bytes(reinterpret_cast<const char*>(s.AnswerBuffer.data()),
                                 s.AnswerLength);
    fields.clear();
    for (size_t at = bytes.find(kFieldEnd); at != std::string_view::npos;) {
      const size_t next = bytes.find(kFieldEnd, at + 1);
      fields.push_back(
          bytes.substr(at + 1, (next == std::string_view::npos ? bytes.size() : next) - at - 1));
      at = next;
    }
    for (int i = 0; i < n; ++i) {
      const std::u16string wide = codepage::AnsiToWide(fields[static_cast<size_t>(i)]);
      BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      benchmark::DoNotOptimize(text);
      SysFreeString(text);
    }
  }
  PerField(state, n);
}
BENCHMARK(BM_HandSplit)->Arg(1)->Arg(50)->Arg(200);

// The texts of an item as ItemReceipt has them once converted to ANSI.
const std::string kCode = "4600000000017";
const std::string kMeasure = "шт";
const std::string kSection = "1";

void BM_BuildItemRequest(benchmark::State& state) {
  DriverState& s = Driver();
  s.ConvertToOem = true;
  const std::string name = codepage::WideToAnsi(u"Хлеб ржаной");
  const std::string measure = codepage::WideToAnsi(u"шт");
  for (auto _ : state) {
    ParamBlock block;
    block.Text(FieldType::Text40, name)
        .Text(FieldType::Text20, kCode)
        .Text(FieldType::Text19, FormatMoney(4590))
        .Text(FieldType::Text19, FormatQuantity(2000))
        .Text(FieldType::Text3, measure)
        .Byte(0)
        .Text(FieldType::Text20, kSection);
    benchmark::DoNotOptimize(BuildRequest(s, cmd::kItemReceipt, block));
  }
}
BENCHMARK(BM_BuildItemRequest);

// The baseline: the same frame appended field by field, converted and
// summed, and kept as the driver keeps its last request.
void BM_HandItemRequest(benchmark::State& state) {
  const std::string name = codepage::WideToAnsi(u"Хлеб ржаной");
  const std::string measure = codepage::WideToAnsi(u"шт");
  std::vector<uint8_t> kept;
  char id = '1';
  for (auto _ : state) {
    id = id == '9' ? '1' : static_cast<char>(id + 1);
    std::string text;
    text.reserve(128);
    text.push_back(static_cast<char>(kSTX));
    text.push_back(id);
    AppendHexByte(text, cmd::kItemReceipt);
    text.push_back(kFieldEnd);
    const std::string price = FormatMoney(4590);
    const std::string quantity = FormatQuantity(2000);
    for (const std::string_view field :
         {std::string_view(name), std::string_view(kCode), std::string_view(price),
          std::string_view(quantity), std::string_view(measure)}) {
      text.append(field);
      text.push_back(kFieldEnd);
    }
    AppendHexByte(text, 0);
    text.push_back(kFieldEnd);
    text.append(kSection);
    text.push_back(kFieldEnd);
    text.push_back(static_cast<char>(kETX));
    codepage::AnsiToOemInPlace(
        std::span(reinterpret_cast<unsigned char*>(text.data()), text.size()));
    AppendHexWord(text, Checksum(text));
    kept.assign(text.begin(), text.end());
    kept.push_back(0);
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_HandItemRequest);

}  // namespace

BENCHMARK_MAIN();
