// Any bytes into the register: the request parser and the whole input path.
// Each input runs on a copy of a register brought to a chosen point of a
// sales day, so that it replays the same way and stays short. The first byte
// says how the rest goes in:
//   bit 0     the four digits after each ETX are mended to the frame's sum, so
//             that mutated frames get past the checksum to the commands
//   bit 1     a TCP connection instead of the serial line
//   bit 2     the register reads and prints windows-1251 instead of cp866
//   bits 3-5  the point of the day it starts from (kPoints)
//   bits 6-7  both set: when the rest ends like a frame (ETX and four bytes),
//             it grows by repeating the last byte of its last field to the
//             emulator's frame limit, kMaxRequestSize bytes, with bit 0 set
//             (mended, so that it reaches the command), or to one byte more
//             without it (refused by its size whatever its sum). A quarter of
//             the inputs grow, the rest stay short and fast; the inputs
//             themselves stay short either way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/client.h"
#include "emulator/register.h"
#include "emulator/wire.h"

namespace {

using dax::emu::FrameMaker;

// Each point is the one before it and the requests named here.
constexpr int kPoints = 8;
void Advance(int point, FrameMaker& f, std::string& stream) {
  switch (point) {
    case 1:  // session started
      stream += f.Next(0x01);
      break;
    case 2:  // shift open
      stream += f.Next(0x02, {f.date, f.time, "Shift"});
      break;
    case 3:  // a receipt with one item
      stream += f.Next(0x10, {"00", "Ivanova", "", "", "01", ""});
      stream += f.Next(0x11, {"Bread", "4601234567890", "45.90", "2.000", "pcs", "00", "", ""});
      break;
    case 4:  // the receipt totalled, to be paid
      stream += f.Next(0x16);
      stream += f.Next(0x12);
      break;
    case 5:  // the receipt paid and closed, cash put in
      stream += f.Next(0x13, {"00", "100.00", ""});
      stream += f.Next(0x14);
      stream += f.Next(0x32, {"5000.00"});
      break;
    case 6:  // a department and its articles loaded
      stream += f.Next(0x60, {"01", "Bakery", "02", "Dairy"});
      stream += f.Next(0x63, {"01", "01", "00", "Rye"});
      break;
    case 7:  // a free-text document open
      stream += f.Next(0x70);
      break;
    default:
      break;
  }
}

const dax::emu::Register& StartingPoint(int point, bool ansi) {
  static std::array<std::unique_ptr<dax::emu::Register>, 2 * kPoints> points;
  std::unique_ptr<dax::emu::Register>& slot = points[ansi * kPoints + point];
  if (!slot) {
    dax::emu::Options options;
    options.clock = [] { return dax::emu::LocalTime{2026, 12, 22, 9, 5, 0}; };
    options.tape_limit = 1 << 14;
    options.charset = ansi ? dax::emu::Charset::Ansi : dax::emu::Charset::Oem;
    slot = std::make_unique<dax::emu::Register>(std::move(options));
    FrameMaker frames;
    std::string stream;
    for (int p = 1; p <= point; ++p) Advance(p, frames, stream);
    dax::emu::Channel serial(dax::emu::Link::Serial);
    std::vector<dax::emu::Reply> replies;
    slot->Input(serial, stream, replies);
  }
  return *slot;
}

void Grow(std::string& bytes, size_t size) {
  if (bytes.size() < 7 || bytes.size() >= size || bytes[bytes.size() - 5] != dax::emu::kETX) return;
  const size_t at = bytes.size() - 7;
  bytes.insert(at, size - bytes.size(), bytes[at]);
}

void MendChecksums(std::string& bytes) {
  size_t from = 0;
  while (true) {
    const size_t etx = bytes.find(dax::emu::kETX, from);
    if (etx == std::string::npos || etx + 5 > bytes.size()) return;
    // The register starts a frame again at an STX before its ETX.
    size_t stx = std::string::npos;
    for (size_t at = bytes.find(dax::emu::kSTX, from); at < etx;
         at = bytes.find(dax::emu::kSTX, at + 1))
      stx = at;
    if (stx != std::string::npos)
      bytes.replace(etx + 1, 4,
                    dax::emu::ChecksumText(std::string_view(bytes).substr(stx, etx + 1 - stx)));
    from = etx + 5;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((mode & 0xC0) == 0xC0) Grow(bytes, dax::emu::kMaxRequestSize + ((mode & 0x01) ? 0 : 1));
  if (mode & 0x01) MendChecksums(bytes);
  dax::emu::ParseRequest(bytes);
  dax::emu::ParseAnswer(bytes);
  dax::emu::Register reg(StartingPoint((mode >> 3) & 0x07, (mode & 0x04) != 0));
  dax::emu::Channel channel((mode & 0x02) ? dax::emu::Link::Tcp : dax::emu::Link::Serial);
  std::vector<dax::emu::Reply> replies;
  reg.Input(channel, bytes, replies);
  return 0;
}
