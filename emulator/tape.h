// The virtual paper tape: lines of a fixed width in the register's code
// page, kept as UTF-8 text for a person to read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dax::emu {

using TapeSink = std::function<void(std::string_view utf8)>;

class Tape {
 public:
  static constexpr size_t kWidth = 40;

  // Keeps at most limit bytes of the newest text (whole lines); the sink,
  // when set, gets everything as it is printed.
  explicit Tape(size_t limit, TapeSink sink = {});

  // A windows-1251 line; a line wider than the tape wraps.
  void Line(std::string_view ansi);
  void Wide(std::string_view ansi);  // a line kept whole whatever its width
  void Cut();                        // the tear-off mark after a document

  // A second sink, for a watcher that comes after construction.
  void SetTap(TapeSink tap) { tap_ = std::move(tap); }

  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  void Emit(std::string_view ansi_line);

  size_t limit_;
  TapeSink sink_;
  TapeSink tap_;
  std::string text_;
};

// Lines laid out for the tape's width, in windows-1251.
std::string Centered(std::string_view ansi);
std::string RightAligned(std::string_view ansi);
// Left and right text on one line, or on two when they do not fit.
std::vector<std::string> Paired(std::string_view left, std::string_view right);

}  // namespace dax::emu
