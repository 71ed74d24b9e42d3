// The portable helpers; the peers' sockets, terminals and threads are in
// posix/ and win32/, one of which the build picks.
#include "support/test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "link/tcp_link.h"

namespace dax::test {
namespace {

constexpr char kETX = 0x03;

// The mask limits the value to one byte, so the three characters hold two digits and the
// terminator: 0x1C41 gives "41".
std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Bits above the lower sixteen are dropped, since Hex2 masks each half: 0x0123 gives "2301".
std::string HexWordLowFirst(unsigned value) {
  return Hex2(value) + Hex2(value >> 8);
}

std::string Frame(char packet_id, uint8_t code, uint8_t status,
                  const std::vector<std::string>& fields, int sum_error) {
  std::string frame;
  frame += '\x02';
  frame += packet_id;
  // The literals are split after the first "\x1C" because a hex escape takes every hex digit that
  // follows it, so "\x1C0000" would be read as one oversized character.
  frame += Hex2(code) +
           "\x1C"
           "0000\x1C"
           "00\x1C" +
           HexWordLowFirst(status) +
           "\x1C"
           "0000\x1C";
  for (const std::string& field : fields) frame += field + "\x1C";
  frame += kETX;
  unsigned sum = 0;
  // Bytes are added as unsigned, so Cyrillic text and other bytes above 0x7F raise the sum instead
  // of lowering it where char is signed.
  for (unsigned char c : frame) sum += c;
  // The sum covers STX to ETX and is cut to sixteen bits after the error is added: 0x0234 is sent
  // as "3402", and with an error of 1 as "3502".
  frame += HexWordLowFirst((sum + static_cast<unsigned>(sum_error)) & 0xFFFF);
  return frame;
}

}  // namespace

Step ReadFrame() {
  return {Step::Kind::ReadFrame, 0, {}};
}
Step ReadBytes(size_t count) {
  return {Step::Kind::ReadBytes, count, {}};
}
Step Reply(std::string bytes) {
  return {Step::Kind::Reply, 0, std::move(bytes)};
}
Step StaySilent() {
  return {Step::Kind::Silent, 0, {}};
}
Step Close() {
  return {Step::Kind::Close, 0, {}};
}
Step Reset() {
  return {Step::Kind::Reset, 0, {}};
}

// --- frames and driver state ---

std::string MakeAnswer(char packet_id, uint8_t code, uint8_t status,
                       const std::vector<std::string>& fields) {
  return Frame(packet_id, code, status, fields, 0);
}

std::string MakeBadAnswer(char packet_id, uint8_t code, uint8_t status,
                          const std::vector<std::string>& fields) {
  return Frame(packet_id, code, status, fields, 1);
}

// Copying the bytes in memory order gives network order whatever the machine's own byte order.
uint32_t LoopbackAddress() {
  const unsigned char bytes[4] = {127, 0, 0, 1};
  uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

std::string LastRequest(const DriverState& state) {
  return std::string(reinterpret_cast<const char*>(state.FrameBuffer.data()), state.FrameLength());
}

void ResetDriver(DriverState& s) {
  // Rebuilt whole in place, so a field added later is reset too; the
  // destructor closes the port.
  std::destroy_at(&s);
  std::construct_at(&s);
  // The hooks are set after the rebuild, which would otherwise replace them with the initial ones.
  s.Resolver = [](const std::string& name) {
    return name == "localhost" ? LoopbackAddress() : kAddressNone;
  };
  s.Pause = [](int) {};
}

// --- files ---

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A blank line is kept as an empty string and empty text gives no lines; only "\n" is removed, so
// a "\r" stays.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace dax::test
