// daxtrace2pcap: a trace file as a capture that Wireshark and tshark read.
//   daxtrace2pcap TRACE OUT.pcap [--port N]
// Each recorded TCP connection becomes one connection from 127.0.0.1 to
// 127.0.0.1 on the recorded port (or N), with its handshake, every recorded
// byte sequence as one segment, and its close. Serial records, which have no
// packets of their own, go on one such connection as well, so that the same
// dissector reads them. Masked password bytes stay '*'.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "core/trace_records.h"

namespace {

// Used when neither --port nor the recorded name gives a port, and for data that arrives with no
// connection open.
constexpr uint16_t kDefaultPort = 4000;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kLinkTypeRaw = 101;  // packets begin with the IPv4 header

enum : uint8_t { kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10 };

// High byte first, the network order of IP and TCP fields; PutLe32 serves the pcap headers
// instead.
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Adds big-endian 16-bit words without folding the carries. An odd last byte counts as the high
// half of a word padded with zero: 41 42 43 gives 0x4142 + 0x4300 = 0x8442. Passing an earlier
// result as sum continues it, which is right only if the earlier part had an even length.
uint32_t SumWords(std::string_view bytes, uint32_t sum = 0) {
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const uint32_t hi = static_cast<uint8_t>(bytes[i]);
    const uint32_t lo = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    sum += (hi << 8) | lo;
  }
  return sum;
}

// Adds the carries back into the low 16 bits until none are left, then inverts: 0x2ABCD becomes
// 0xABCF, and the result is 0x5430.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

// The constructor writes the pcap file header, so it must run before any packet is written; each
// Packet call then appends one record. Stream errors are not reported here but left for main to
// find. The stream must outlive the object.
class Capture {
 public:
  explicit Capture(std::ostream& out) : out_(out) {
    std::string header;
    // Written low byte first, the magic number tells readers that the header fields are
    // little-endian and that timestamps count microseconds.
    PutLe32(header, 0xA1B2C3D4);
    header += std::string("\x02\x00\x04\x00", 4);  // version 2.4, little-endian
    PutLe32(header, 0);                            // zone
    PutLe32(header, 0);                            // accuracy
    PutLe32(header, 65535);                        // snapshot length
    PutLe32(header, kLinkTypeRaw);
    out_ << header;
  }

  // client and server keep their roles in both directions; to_server decides which is the source
  // port. seq belongs to the sender and ack to the other side. The TCP part is built first because
  // the IP length depends on its size.
  void Packet(int64_t micros, bool to_server, uint16_t client, uint16_t server, uint32_t seq,
              uint32_t ack, uint8_t flags, std::string_view payload) {
    std::string tcp;
    Put16(tcp, to_server ? client : server);
    Put16(tcp, to_server ? server : client);
    Put32(tcp, seq);
    Put32(tcp, ack);
    // Header length in 32-bit words, in the high four bits: 5 words are 20 bytes, so no options.
    tcp += static_cast<char>(5 << 4);
    tcp += static_cast<char>(flags);
    Put16(tcp, 65535);
    Put16(tcp, 0);  // checksum, below
    Put16(tcp, 0);
    tcp.append(payload);
    // The TCP checksum also covers the addresses, protocol number and TCP length, which are summed
    // here but never written to the capture. These 12 bytes are an even count, so the sum can run
    // on into the segment.
    std::string pseudo;
    Put32(pseudo, kLoopback);
    Put32(pseudo, kLoopback);
    Put16(pseudo, 6);
    Put16(pseudo, static_cast<uint16_t>(tcp.size()));
    const uint16_t tcp_sum = Fold(SumWords(tcp, SumWords(pseudo)));
    // Patched in only now, since the field has to be zero while it is summed.
    tcp[16] = static_cast<char>(tcp_sum >> 8);
    tcp[17] = static_cast<char>(tcp_sum & 0xFF);

    std::string ip;
    ip += '\x45';
    ip += '\0';
    Put16(ip, static_cast<uint16_t>(20 + tcp.size()));
    Put16(ip, ++ip_id_);
    Put16(ip, 0x4000);  // don't fragment
    ip += '\x40';       // TTL
    ip += '\x06';       // TCP
    Put16(ip, 0);
    Put32(ip, kLoopback);
    Put32(ip, kLoopback);
    // Covers the 20 header bytes alone; the TCP part has its own checksum.
    const uint16_t ip_sum = Fold(SumWords(ip));
    ip[10] = static_cast<char>(ip_sum >> 8);
    ip[11] = static_cast<char>(ip_sum & 0xFF);

    const std::string packet = ip + tcp;
    std::string record;
    // Seconds and the remaining microseconds go in separate fields: 2500000 becomes 2 and 500000.
    PutLe32(record, static_cast<uint32_t>(micros / 1000000));
    PutLe32(record, static_cast<uint32_t>(micros % 1000000));
    // Captured length and original length are equal because no packet is cut short.
    PutLe32(record, static_cast<uint32_t>(packet.size()));
    PutLe32(record, static_cast<uint32_t>(packet.size()));
    out_ << record << packet;
  }

 private:
  std::ostream& out_;
  uint16_t ip_id_ = 0;
};

// One TCP connection of the capture, with its sequence numbers.
class Connection {
 public:
  // Writes the three-way handshake at one timestamp. A SYN uses up one sequence number, so data
  // starts at 1001 from the client and 5001 from the server.
  Connection(Capture& capture, uint16_t client, uint16_t server, int64_t micros)
      : capture_(capture), client_(client), server_(server) {
    capture_.Packet(micros, true, client_, server_, c_seq_++, 0, kSyn, {});
    capture_.Packet(micros, false, client_, server_, s_seq_++, c_seq_, kSyn | kAck, {});
    capture_.Packet(micros, true, client_, server_, c_seq_, s_seq_, kAck, {});
  }

  // The reference advances the sender's own counter after the packet is written. Five bytes from
  // the client go out with sequence number 1001, and the server's next packet acknowledges 1006.
  void Data(int64_t micros, bool to_server, std::string_view bytes) {
    uint32_t& seq = to_server ? c_seq_ : s_seq_;
    capture_.Packet(micros, to_server, client_, server_, seq, to_server ? s_seq_ : c_seq_,
                    kPsh | kAck, bytes);
    seq += static_cast<uint32_t>(bytes.size());
  }

  // The client is shown closing first, whichever side really did. Each FIN uses up one sequence
  // number. No destructor does this, so the owner must call it before dropping the connection.
  void Close(int64_t micros) {
    capture_.Packet(micros, true, client_, server_, c_seq_++, s_seq_, kFin | kAck, {});
    capture_.Packet(micros, false, client_, server_, s_seq_++, c_seq_, kFin | kAck, {});
    capture_.Packet(micros, true, client_, server_, c_seq_, s_seq_, kAck, {});
  }

 private:
  Capture& capture_;
  uint16_t client_, server_;
  uint32_t c_seq_ = 1000, s_seq_ = 5000;
};

// Reads the digits after the last colon and returns 0 when there is no colon or the number is
// outside 1 to 65535, so 0 means no usable port.
uint16_t PortOf(const std::string& host_port) {
  const size_t colon = host_port.rfind(':');
  if (colon == std::string::npos) return 0;
  const long port = std::strtol(host_port.c_str() + colon + 1, nullptr, 10);
  return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port_option = 0;
  const dax::command_line::Option table[] = {
      {"port", 0, "N",
       "the register's TCP port in the capture (default: each connection's recorded port)",
       [&](const std::string& v) {
         char* end = nullptr;
         const long p = std::strtol(v.c_str(), &end, 10);
         // Trailing characters, as in 4000x, are refused through end; an empty value parses as 0
         // and fails the range test.
         if (*end != '\0' || p <= 0 || p > 65535) return "--port wants 1 to 65535";
         port_option = static_cast<uint16_t>(p);
         return "";
       }},
  };
  const dax::command_line::Program program{
      "daxtrace2pcap", "TRACE OUT.pcap",
      "Turns a DraveltAX trace file into a capture that Wireshark reads.", table, ""};
  const dax::command_line::Parsed parsed = dax::command_line::Parse(program, argc, argv);
  if (parsed.exit) return *parsed.exit;
  if (parsed.operands.size() != 2)
    return dax::command_line::UsageError(
        program, parsed.operands.size() < 2 ? "give TRACE and OUT.pcap" : "too many operands");
  const std::string& trace_path = parsed.operands[0];
  const std::string& pcap_path = parsed.operands[1];
  std::ifstream in(trace_path, std::ios::binary);
  if (!in) {
    std::cerr << "daxtrace2pcap: cannot open " << trace_path << "\n";
    return 1;
  }
  std::vector<dax::trace::Record> records;
  std::string error;
  // The whole trace is read before the output is opened, so an unreadable trace does not truncate
  // an existing capture.
  if (!dax::trace::ReadTrace(in, records, error)) {
    std::cerr << "daxtrace2pcap: " << trace_path << ": " << error << "\n";
    return 1;
  }
  std::ofstream out(pcap_path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "daxtrace2pcap: cannot write " << pcap_path << "\n";
    return 1;
  }
  Capture capture(out);
  uint16_t next_client = 40000;
  // At most one connection of each sort is open at a time. The serial one starts with the first
  // serial data and lasts to the end of the trace.
  std::unique_ptr<Connection> tcp, serial;
  using Kind = dax::trace::Record::Kind;
  for (const dax::trace::Record& r : records) {
    switch (r.kind) {
      case Kind::TcpOpen: {
        // A new open with no recorded close before it ends the previous connection at this moment.
        if (tcp) tcp->Close(r.micros);
        const uint16_t port = port_option != 0 ? port_option : PortOf(r.name);
        tcp = std::make_unique<Connection>(capture, next_client++, port != 0 ? port : kDefaultPort,
                                           r.micros);
        if (next_client == 0) next_client = 40000;
        break;
      }
      case Kind::TcpClose:
        if (tcp) tcp->Close(r.micros);
        // Emptying the pointer makes a repeated close harmless and lets later data start a new
        // connection.
        tcp.reset();
        break;
      case Kind::Out:
      case Kind::In: {
        // A reference to the slot, so that a connection created here on first use is kept for the
        // records that follow.
        std::unique_ptr<Connection>& c = r.tcp ? tcp : serial;
        if (!c)
          c = std::make_unique<Connection>(capture, next_client++,
                                           port_option != 0 ? port_option : kDefaultPort, r.micros);
        c->Data(r.micros, r.kind == Kind::Out, r.bytes);
        break;
      }
      default:
        break;
    }
  }
  // Connections still open at the end are closed at the last record's time. An empty trace yields
  // a capture with only its file header.
  const int64_t end = records.empty() ? 0 : records.back().micros;
  if (tcp) tcp->Close(end);
  if (serial) serial->Close(end);
  // Flushing first brings errors from buffered writes into the stream state tested next.
  out.flush();
  if (!out) {
    std::cerr << "daxtrace2pcap: cannot write " << pcap_path << "\n";
    return 1;
  }
  return 0;
}
