// The last answer: its check, its status and its FS-separated fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver_state.h"

namespace dax {

// The longest answer field kept; longer fields are cut to it.
inline constexpr size_t kMaxFieldLength = 40;

// The sum of the bytes up to the first ETX against the four digits after it,
// all among the first AnswerLength bytes.
bool CheckAnswer(const DriverState& state);

// The register's status: the low byte of the word at bytes 13 to 16, as far
// as they lie among the first AnswerLength bytes.
int32_t AnswerStatus(const DriverState& state);

// FS bytes among the first AnswerLength bytes, as an 8-bit count.
uint8_t CountDelimiters(const DriverState& state);

// The text after the n-th FS up to the next one (or the end of the answer),
// cut to kMaxFieldLength; empty for a field that does not exist.
std::string ExtractField(const DriverState& state, int n);

// To be called once the answer buffer or its length changed: the fields are
// indexed again at the next read.
void AnswerReplaced(DriverState& state);

// CountDelimiters and ExtractField over the answer's index, built on first
// use: for readers that take many fields of one answer. The view lasts until
// the answer changes.
uint8_t IndexedFieldCount(const DriverState& state);
std::string_view IndexedField(const DriverState& state, int n);

// Decodes the answer fields of a command into an output block laid out like
// a parameter block of its answer list. Converts the answer in place from the
// OEM to the ANSI code page first. Returns 0, 6 or 164.
int32_t DecodeAnswer(DriverState& state, uint32_t code, std::vector<uint8_t>& out);

}  // namespace dax
