// The link interface: what the exchange and the device methods need of a
// link, one table per kind of link. The exchange above it is written once;
// the only question it asks of the state is which table is active.
//
// Every slot leaves its outcome in LastError as well as returning it, and
// never throws. Codes common to all links: 0 for success, 177 when the link
// is not open. The serial link adds 0xF000|system error for open, close and
// write failures, 0xF461 for a write time-out, 0xF800|system error and 0xFC61
// for read failures and time-outs; the TCP link the Windows Sockets numbers
// (10061, 10060, 10054, 11001, ...) and 164 for an answer without a frame end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "core/driver_state.h"

namespace dax {

// Where OpenDLL or OpenTCPDLL points the link: a port name, or a host name
// or dotted address with its port.
struct LinkTarget {
  std::string name;
  uint16_t port = 0;
};

// What an answer to a command frame echoes: the packet identifier and the two
// hex digits of the command code. An answer that echoes something else is
// taken for a late answer to an earlier request; since only the identifier
// is sure to be echoed, one with the request's identifier still counts when
// nothing better comes.
struct AnswerEcho {
  uint8_t packet_id = 0;
  uint8_t code[2] = {0, 0};

  // True when the answer in AnswerBuffer carries this echo; the hex digits
  // compare without regard to case.
  bool MatchedBy(const DriverState& state) const;
};

// How one sending of a request ended.
enum class Attempt {
  kAnswered,  // a checked answer came; its status is in LastError
  kRetry,     // nothing usable came; the exchange may send the request again
  kNotSent,   // as kRetry, and not one byte of the request left
  kFailed,    // the link failed for good; its code is in LastError
};

// Bytes to be sent in order and get no answer.
using ByteParts = std::initializer_list<std::span<const uint8_t>>;

struct Link {
  // Opens the link to the target and marks it open (LinkOpen, TcpMode).
  // Called by the open methods after their own checks, never on an open
  // link. Returns true on success; LastError holds 0 or the open's code.
  bool (*open)(DriverState& state, const LinkTarget& target);

  // Closes the open link and marks it closed. Called by CloseDLL only when
  // LinkOpen is set. Returns 0 or the close's code; the link is marked
  // closed whenever the system let go of it.
  int32_t (*close)(DriverState& state);

  // Sends a request once and takes one answer into AnswerBuffer and
  // AnswerLength, checked. Called by the exchange only, which owns the
  // sendings and the rule for status 4 and 34. Over a link where late
  // answers can arrive, an answer not matched by echo (when given) is dropped
  // and the reading goes on. Never tests LinkOpen.
  Attempt (*request)(DriverState& state, const uint8_t* bytes, int32_t count,
                     const AnswerEcho* echo);

  // Sends the parts without waiting for an answer. Called by the drawer and
  // display methods once LinkOpen is tested. Returns 0 when every byte went
  // out, else the link's code; nothing after a part that failed is sent.
  int32_t (*send_only)(DriverState& state, ByteParts parts);

  // Replaces the read and write total time-outs (0 keeps one). Optional:
  // null on a link without them, where SetTimeouts gives 0xF006. Called by
  // the time-out methods once LinkOpen is tested. Returns 0 or its code.
  int32_t (*set_timeouts)(DriverState& state, uint32_t read_ms, uint32_t write_ms);

  // The unframed line, for WriteComm, ReadComm and GetStatus. Optional: null
  // on a link without one, where those methods give the codes of a port
  // that is not open (0xF006 for a write or the flow switch, 0xF806 for a
  // read). Called by those methods only, with the counts already checked.
  //
  // Writes count bytes; returns how many went out, LastError 0 or the code.
  int32_t (*raw_write)(DriverState& state, const uint8_t* bytes, int32_t count);
  // Reads count bytes (at most capacity) or what came before the read
  // time-outs ran out, and a zero after them; returns how many, LastError 0
  // or the code.
  int32_t (*raw_read)(DriverState& state, uint8_t* buffer, int32_t count, size_t capacity);
  // Switches DSR output flow control; returns 0 or the code.
  int32_t (*set_dsr_flow)(DriverState& state, bool on);

  // True when an unanswered request is sent again without the register
  // having said it did not read it: a text without a packet identifier would
  // then print twice, so such a text gets one sending once any of its bytes
  // may have reached the register.
  bool resends_unanswered;
};

const Link& SerialLink();
const Link& TcpLink();

// The table of the link the state has open, or last had open.
const Link& ActiveLink(const DriverState& state);

}  // namespace dax
