#include "daxcli/frame_mask.h"

#include <cstdint>
#include <vector>

#include "core/frame_bytes.h"
#include "core/trace.h"

namespace dax::cli {
namespace {

constexpr char16_t kStx = kSTX;
constexpr char16_t kEtx = kETX;
constexpr char16_t kFs = kFS;

// A frame is STX, the password, the packet identifier, the two characters
// of the command code, FS: the first FS tells how long the password is.
size_t PasswordLength(const std::u16string& text, size_t stx) {
  const size_t fs = text.find(kFs, stx);
  if (fs == std::u16string::npos || fs < stx + 4) return 0;
  return fs - stx - 4;
}

}  // namespace

std::u16string MaskRequestFrames(std::u16string text) {
  const size_t stx = text.find(kStx);
  if (stx == std::u16string::npos) return text;
  // The mask reads control bytes and ASCII digits only; other characters
  // stand in as a byte that is neither.
  std::vector<uint8_t> bytes(text.size());
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = text[i] < 0x80 ? uint8_t(text[i]) : 0x80;
  trace::PasswordMask mask;
  const std::vector<bool> hidden = mask.Apply(true, bytes, PasswordLength(text, stx));
  // The checksum after ETX would give the password's byte sum away.
  bool secret = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (hidden[i]) {
      text[i] = u'*';
      secret = true;
    } else if (text[i] == kEtx && secret) {
      for (size_t k = i + 1; k < text.size() && k <= i + 4; ++k) text[k] = u'*';
      secret = false;
    }
  }
  return text;
}

}  // namespace dax::cli
