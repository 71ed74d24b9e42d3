// The register's side of the wire: request frames taken apart, answer frames
// put together. Pure functions, safe on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dax::emu {

inline constexpr char kSTX = 0x02;
inline constexpr char kETX = 0x03;
inline constexpr char kDrawerPulse = 0x05;
inline constexpr char kFormFeed = 0x0C;
inline constexpr char kDLE = 0x10;
inline constexpr char kNAK = 0x15;
inline constexpr char kESC = 0x1B;
inline constexpr char kFS = 0x1C;

// The longest request taken; a longer one is skipped to its end and answered
// with status 10.
inline constexpr size_t kMaxRequestSize = 65536;

enum class FrameError {
  None,
  Checksum,  // the four digits after ETX do not match the sum: status 4
  Format,    // no header, a bad identifier or bytes after the last FS: status 1
};

struct Request {
  std::string password;             // 0 to 4 bytes as they came
  char packet_id = '0';             // echoed in byte 1 of the answer
  std::string code_text = "00";     // the two code characters when they are hex digits
  int code = -1;                    // -1 when the code is not two hex digits
  std::vector<std::string> fields;  // raw bytes of every FS-terminated field
};

struct ParsedFrame {
  FrameError error = FrameError::None;
  Request request;  // filled as far as the bytes allow, even on error
};

// frame: from STX through ETX and the four checksum characters.
ParsedFrame ParseRequest(std::string_view frame);

// STX, identifier, code, FS, the four fixed fields (state word, byte, status,
// word), the answer fields each followed by FS, ETX, checksum.
std::string BuildAnswer(char packet_id, std::string_view code_text, uint8_t status, uint8_t field2,
                        uint16_t field4, const std::vector<std::string>& fields);

// A request frame as the driver lays it out (for tests and tools).
std::string BuildRequest(std::string_view password, char packet_id, uint8_t code,
                         const std::vector<std::string>& fields);

// The four checksum characters of a frame whose last five bytes are ETX and
// the checksum, recomputed; "" for a shorter text.
std::string ChecksumText(std::string_view through_etx);

struct Answer {
  bool ok = false;  // well formed, checksum right
  char packet_id = 0;
  std::string code_text;
  int status = -1;
  std::vector<std::string> fields;  // fields 1, 2, ... (the tail excluded)
  // The command's own answer fields, from field 5 on.
  std::vector<std::string> Data() const;
};

// An answer frame read back (for tests and tools).
Answer ParseAnswer(std::string_view frame);

}  // namespace dax::emu
