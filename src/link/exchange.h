// The command exchange: build, send over the active link, receive, check,
// ask again with NAK or resend, and leave the outcome in LastError.
#pragma once

#include <cstdint>

#include "core/driver_state.h"
#include "core/param_block.h"
#include "core/result_codes.h"

namespace dax {

// Runs one command of the table; returns the result, also in LastError. Over
// the serial link an answer whose packet identifier or command code is not
// the request's is a late answer to an earlier request: it is dropped and
// the reading goes on for the request's own answer. When that does not come
// in time, the result is a read time-out, or the status of a dropped answer
// that carried the request's identifier.
int32_t ExecuteCommand(DriverState& state, uint32_t code, const ParamBlock& block);

// Sends prepared bytes over the active link and receives one answer into
// AnswerBuffer, taking whatever answer comes. Does not test LinkOpen.
void Transact(DriverState& state, const uint8_t* bytes, int32_t count);

// Transact for the bytes of a free-text document. They carry no packet
// identifier, so the register would print a resent chunk a second time: over
// a link that resends unanswered requests they go out once any of them may
// have reached the register, and a lost answer then gives 160. Sendings that
// left nothing (refused, not connected in time, reset before a byte was
// taken) are repeated as for any request. Returns false when not one byte
// left: the register has not seen the text.
bool TransactFreeText(DriverState& state, const uint8_t* bytes, int32_t count);

}  // namespace dax
