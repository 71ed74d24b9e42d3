/*
 * Turns a command code and its parameter block into the bytes of one request frame. The text grows
 * in FrameScratch, a string kept in the driver state, and reaches FrameBuffer only once it is
 * complete. PacketId is stored at that same point, so a refused request uses up no identifier. The
 * order of the steps matters: length checks first, then the code page conversion, then the
 * checksum over the converted bytes.
 */
#include "core/request_frame.h"

#include <cstdio>
#include <cstring>

#include "core/command_table.h"
#include "core/hex.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

// Cycles through '1' to '9': '4' gives '5', while '9' gives ':' which is out of range and so
// becomes '1'. A starting value outside the digits, such as zero, also leads to '1'.
char NextPacketId(char id) {
  const char next = static_cast<char>(id + 1);
  return next >= '1' && next <= '9' ? next : '1';
}

// Gives day, month and year, then hour and minute, each group closed by FS. For 5 March 2024 at
// 14:07 that is 050324, FS, 1407, FS. The remainder by 100 cuts the year to two digits.
std::string Stamp(const platform::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d%c%02d%02d%c", t.day % 100, t.month % 100,
                t.year % 100, kFS, t.hour % 100, t.minute % 100, kFS);
  return text;
}

}  // namespace

bool BuildRequest(DriverState& state, uint32_t code, const ParamBlock& block) {
  // A single zero byte stands for the empty frame, and it is what remains after each failing
  // return below.
  state.FrameBuffer.assign(1, 0);
  // Set ahead of the lookup so that the return for an unknown code needs no assignment of its own.
  state.LastError = result::kBadCommandCode;
  const CommandDescriptor* entry = FindCommand(code);
  if (entry == nullptr) return false;
  const char packet_id = NextPacketId(state.PacketId);

  std::string& text = state.FrameScratch;
  text.clear();
  text.push_back(static_cast<char>(kSTX));
  // At most four characters go out. A shorter password is not padded, so the packet identifier
  // moves forward; PasswordMask in the trace counts the same way.
  text.append(state.LinkPassword.substr(0, 4));
  text.push_back(packet_id);
  AppendHexByte(text, entry->wire_code);
  text.push_back(static_cast<char>(kFS));
  // The stamp brings its own closing FS, so the fields can follow it directly.
  if (entry->stamp) text.append(Stamp(state.Clock()));

  // Room for ETX, the four checksum digits and the terminating zero, and for
  // the closing FS only when the fields do not already end with one.
  constexpr size_t kTrailer = 1 + 4 + 1;
  if (!EncodeFields(entry->request, block, text, kFrameBufferSize - kTrailer)) {
    state.LastError = result::kRequestTooLong;
    return false;
  }
  // A request without fields still ends with the FS written after the code or by the stamp, and
  // gets no second one here.
  if (text.back() != static_cast<char>(kFS)) {
    // The limit given to EncodeFields leaves no room for this extra FS. A text of exactly
    // kFrameBufferSize - 6 bytes would end up one byte too long with it, so the length is checked
    // again.
    if (text.size() + 1 + kTrailer > kFrameBufferSize) {
      state.LastError = result::kRequestTooLong;
      return false;
    }
    text.push_back(static_cast<char>(kFS));
  }
  text.push_back(static_cast<char>(kETX));
  // The conversion comes before the checksum so that the sum covers the bytes as they are sent. It
  // works in place on a span of fixed length, so the size checks above still hold.
  if (state.ConvertToOem)
    codepage::AnsiToOemInPlace(
        std::span(reinterpret_cast<unsigned char*>(text.data()), text.size()));
  // The checksum is computed before AppendHexWord runs, so its own four digits are not part of the
  // sum.
  AppendHexWord(text, Checksum(text));

  state.PacketId = packet_id;
  state.FrameBuffer.assign(text.begin(), text.end());
  state.FrameBuffer.push_back(0);
  state.LastError = 0;
  return true;
}

}  // namespace dax
