// Shared test helpers: scripted peers that play the register on a
// pseudo-terminal or on loopback TCP, answer frames, a reset of the
// process-wide driver for fixtures, and files read back whole.
//
//   PtyPeer peer;                         // the driver opens peer.Path()
//   peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x09, 0))});
//   ... drive the exchange ...
//   EXPECT_EQ(peer.Finish(), request);    // every byte the driver sent
//
// A peer runs its script on a background thread. Each wait for the driver
// gives up after a few seconds, which Finish() reports as a test failure.
// Finish() ends the script and returns only once the line has been quiet for
// a moment, so the bytes it returns include anything the driver sent after
// the script's last step (a resend or NAK that should not be there).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver_state.h"

namespace dax::test {

struct Step {
  enum class Kind { ReadFrame, ReadBytes, Reply, Silent, Close, Reset };
  Kind kind;
  size_t count = 0;
  std::string bytes;
};

// Reads one request frame: up to the end byte 0x03 and the four after it.
Step ReadFrame();
// Reads exactly count bytes (a NAK is ReadBytes(1)).
Step ReadBytes(size_t count);
// Sends the bytes in one write.
Step Reply(std::string bytes);
// Answers nothing more: holds the line until the driver lets go (TCP) or the
// test finishes. The same as reaching the end of the script.
Step StaySilent();
// Ends the connection now (TCP), or hangs the terminal up (pty).
Step Close();
// Ends the connection now with a reset (TCP), not an orderly close; on a
// pty the same as Close.
Step Reset();

using Script = std::vector<Step>;

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The terminal the driver opens.
  const std::string& Path() const;
  // The peer's end, for looking at the line settings (tcgetattr).
  int MasterFd() const;

  void Run(Script script);
  // Writes bytes towards the driver at once, from the calling thread.
  void Inject(std::string_view bytes);
  // Ends the script; returns every byte received from the driver.
  std::string Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TcpPeer {
 public:
  // Listens on 127.0.0.1 on a port the system picks.
  TcpPeer();
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  uint16_t Port() const;

  // One script per accepted connection, in order; connections beyond them
  // are accepted, recorded and closed at once.
  void Run(std::vector<Script> connections);
  // Ends the scripts; returns the bytes received on each connection, one
  // entry per connection accepted.
  std::vector<std::string> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening, and
// held until the object goes.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  std::intptr_t socket_ = -1;  // a descriptor, or a SOCKET on Windows
  uint16_t port_ = 0;
};

// A good answer frame: STX, packet id, code as 2 hex digits, FS, "0000", FS,
// "00", FS, status as 4 hex digits low byte first (bytes 13 to 16), FS,
// "0000", FS, each field followed by FS, ETX, and the checksum of everything
// up to ETX as 4 hex digits low byte first.
std::string MakeAnswer(char packet_id, uint8_t code, uint8_t status,
                       const std::vector<std::string>& fields = {});
// The same frame with a checksum that does not match.
std::string MakeBadAnswer(char packet_id, uint8_t code, uint8_t status,
                          const std::vector<std::string>& fields = {});

// 127.0.0.1 in network byte order, as a resolver returns it.
uint32_t LoopbackAddress();

// The last request in FrameBuffer, as text.
std::string LastRequest(const DriverState& state);

// Puts a driver state back as it is after load: port closed, link closed,
// buffers and fields at their initial values. Tests never look a name up, so
// the resolver knows only "localhost", and the pause returns at once.
void ResetDriver(DriverState& state = Driver());

// The whole file as it is on disk; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The lines of text without their line ends; a last line without one counts.
std::vector<std::string> Lines(const std::string& text);

// A fixture that resets the process-wide driver before and after each test.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDriver(); }
  void TearDown() override { ResetDriver(); }
};

}  // namespace dax::test
