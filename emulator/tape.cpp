/*
 * Every printed line passes through Emit, which converts it to UTF-8, hands it to both sinks and
 * appends it to the kept text. The layout functions stand apart and return windows-1251 lines for
 * a caller to print. They count bytes as columns, which holds only before the conversion.
 */
#include "emulator/tape.h"

#include "emulator/text.h"

namespace dax::emu {

Tape::Tape(size_t limit, TapeSink sink) : limit_(limit), sink_(std::move(sink)) {}

void Tape::Emit(std::string_view ansi_line) {
  std::string line = AnsiToUtf8(ansi_line);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line.push_back('\n');
  if (sink_) sink_(line);
  if (tap_) tap_(line);
  text_.append(line);
  if (text_.size() > limit_) {
    // Cutting to below half the limit spares an erase on every line. With limit 100 and 120 bytes,
    // cut is 70; a newline at 75 leaves 44 bytes.
    size_t cut = text_.size() - limit_ / 2;
    const size_t nl = text_.find('\n', cut);
    text_.erase(0, nl == std::string::npos ? text_.size() : nl + 1);
  }
}

void Tape::Line(std::string_view ansi) {
  if (ansi.empty()) return Emit("");
  for (size_t i = 0; i < ansi.size(); i += kWidth) Emit(ansi.substr(i, kWidth));
}

void Tape::Wide(std::string_view ansi) {
  Emit(ansi);
}

void Tape::Cut() {
  std::string line;
  for (size_t i = 0; i < kWidth / 2; ++i) line.append("- ");
  Emit("");
  Emit(line);
  Emit("");
}

std::string Centered(std::string_view ansi) {
  if (ansi.size() >= Tape::kWidth) return std::string(ansi);
  return std::string((Tape::kWidth - ansi.size()) / 2, ' ') + std::string(ansi);
}

std::string RightAligned(std::string_view ansi) {
  if (ansi.size() >= Tape::kWidth) return std::string(ansi);
  return std::string(Tape::kWidth - ansi.size(), ' ') + std::string(ansi);
}

std::vector<std::string> Paired(std::string_view left, std::string_view right) {
  // The 1 reserves a space between the texts: 20 and 19 bytes share a line, 20 and 20 do not.
  if (left.size() + right.size() + 1 > Tape::kWidth)
    return {std::string(left), RightAligned(right)};
  std::string line(left);
  line.append(Tape::kWidth - left.size() - right.size(), ' ');
  line.append(right);
  return {line};
}

}  // namespace dax::emu
