/* The link trace: every byte sequence that crosses the link, in both
   directions, with the data-transfer password masked. Off by default; while
   no sink is set the link pays one empty-function test per write or read.

   C clients hold only the automation object and switch the trace on with
   DaxSetTraceSink; C++ code inside the driver can set DriverState::Trace
   directly and receives the raw bytes. */
#ifndef DRAVELTAX_TRACE_H
#define DRAVELTAX_TRACE_H

#include <stddef.h>

#include "core/dax_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { DAX_TRACE_OUT = 0, DAX_TRACE_IN = 1 };

/* One call per byte sequence. bytes/count hold the sequence with every
   password byte replaced by '*'; line is the same sequence as one line of
   UTF-8 text (time stamp, direction, printable text with control bytes
   named, hex), without a line end. Both stay valid during the call only. */
typedef void (*DaxTraceSink)(void* context, int direction, const unsigned char* bytes, size_t count,
                             const char* line);

/* Sets the process-wide trace sink; a null sink switches the trace off. */
DAX_API void DaxSetTraceSink(DaxTraceSink sink, void* context);

#ifdef __cplusplus
}  // extern "C"
#endif

/* The driver's own side of the trace, for C++20 code that builds with it. */
#if defined(__cplusplus) && __cplusplus >= 202002L
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dax::trace {

struct Stamp {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

Stamp Now();

// The symbolic name of a control byte ("STX", "FS", "NAK", ...), or null for
// a byte that prints as itself.
const char* ControlName(uint8_t byte);

// Finds the password bytes in outgoing request frames: the up to four bytes
// after STX, the new password that command 40 carries after the date and
// time, and the four checksum characters of a frame that carries either.
// Works byte by byte, so a frame written in pieces is masked the same.
class PasswordMask {
 public:
  // Returns one flag per byte, true where the byte must not be shown.
  // password_length is the length of LinkPassword while the bytes go out.
  std::vector<bool> Apply(bool outgoing, std::span<const uint8_t> bytes, size_t password_length);

 private:
  enum class Step { Idle, Password, PacketId, Code0, Code1, NewPassword, Body, Checksum };
  void EndOfText();

  Step step_ = Step::Idle;
  size_t remaining_ = 0;
  uint8_t code0_ = 0;
  int separators_ = 0;
  bool secret_ = false;  // the frame being written carries a password
};

// One trace line: "hh:mm:ss.mmm out <STX>****230<FS>...  | 02 ** ** ...".
// Bytes from 0x80 up are shown as the character they stand for in the OEM
// code page when oem_text is set, in the ANSI code page otherwise.
std::string FormatLine(const Stamp& stamp, bool outgoing, std::span<const uint8_t> bytes,
                       const std::vector<bool>& hidden, bool oem_text);

}  // namespace dax::trace

#endif
#endif
