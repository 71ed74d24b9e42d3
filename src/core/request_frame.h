// The request frame: STX, password, packet identifier, code, stamp, fields,
// ETX and the four-digit checksum.
#pragma once

#include <cstdint>

#include "core/driver_state.h"
#include "core/frame_bytes.h"
#include "core/param_block.h"
#include "core/result_codes.h"

namespace dax {

// Builds the request of a command into FrameBuffer. On success LastError is
// 0; on failure it is result::kBadCommandCode or, for a request that would
// not fit the frame buffer, result::kRequestTooLong; FrameBuffer is then empty,
// PacketId unchanged and nothing is sent.
bool BuildRequest(DriverState& state, uint32_t code, const ParamBlock& block);

}  // namespace dax
