// A trace file read back: the records that the trace file writer put down,
// for the replaying emulator and the capture writer.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace dax::trace {

struct Record {
  enum class Kind { Out, In, TcpOpen, TcpClose, Call, Done };
  Kind kind = Kind::Out;
  int64_t micros = 0;  // microseconds since 1970 (UTC)
  int line = 0;        // in the file, from 1
  bool tcp = false;    // Out and In: the link they crossed
  // Out and In: every byte; a byte the file masked is '*' with its flag set.
  std::string bytes;
  std::vector<bool> hidden;
  std::string name;    // Call and Done: the method; TcpOpen: "host:port"
  std::string detail;  // Done: "hr=0x00000000 ret=0" and the like
};

// Reads every line; a comment or an empty line is skipped. On a line that is
// no record returns false with its number and why in error.
bool ReadTrace(std::istream& in, std::vector<Record>& records, std::string& error);

// "2026-12-23T20:01:02.123456Z" as microseconds since 1970; false when the
// text is not such a stamp.
bool ParseStamp(std::string_view text, int64_t& micros);

}  // namespace dax::trace
