// The serial link: the register on a serial port held open from OpenDLL to
// CloseDLL. Every operation leaves its outcome in LastError and never throws:
// 0, 178 (already open), 177 (not open), 0xF000|system error for open, close
// and write failures, 0xF461 for a write time-out, 0xF800|system error for a
// read failure and 0xFC61 for a read time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/driver_state.h"

namespace dax {

inline constexpr int32_t kWriteTimeoutCode = 0xF461;
inline constexpr int32_t kReadTimeoutCode = 0xFC61;

// Opens and sets up the port by name with CommSettings, the register's queue
// sizes, the flag word 0x4029 and the five default time-outs.
bool SerialOpen(DriverState& state, const std::string& name);
bool SerialClose(DriverState& state);

// Purges both directions, then writes the bytes one at a time. Returns the
// number written; a count of 0 or less writes nothing. The purge lets bytes
// of earlier writes reach the line first; only unread input is dropped.
int32_t SerialWrite(DriverState& state, const uint8_t* bytes, int32_t count);

// Reads one byte per call until the end byte 0x03 and four more bytes have
// arrived. Stores at most capacity bytes and a zero after them; a frame that
// outgrows the buffer ends the read with 164.
int32_t SerialReadFrame(DriverState& state, uint8_t* buffer, size_t capacity);

// Reads count bytes, or fewer when the read time-outs run out (0xFC61), and a
// zero after them. A count above capacity reads capacity bytes; a count of 0
// or less reads nothing and succeeds.
int32_t SerialReadCount(DriverState& state, uint8_t* buffer, int32_t count, size_t capacity);

// Replaces the read and write total time-out constants of the open port (a
// value of 0 keeps the current one). Returns 0, 177 or 0xF000|system error.
int32_t SerialSetTimeoutConstants(DriverState& state, uint32_t read_ms, uint32_t write_ms);

// Switches DSR output flow control of the open port; returns 0 or
// 0xF000|system error.
int32_t SerialSetDsrFlow(DriverState& state, bool on);

}  // namespace dax
