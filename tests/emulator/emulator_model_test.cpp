// The emulator's register models: when each counts, where its numbers and
// bits stand, whether a refusal echoes its code, and the pace of its line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

// A word as the register sends it: four hex digits, low byte first.
int Word(const std::string& text) {
  const int v = std::stoi(text, nullptr, 16);
  return ((v & 0xFF) << 8) | (v >> 8);
}

struct Numbers {
  int shift = 0, document = 0, receipt = 0, state = 0;
};

class Till {
 public:
  explicit Till(const Model& model) {
    Options o;
    o.model = model;
    o.clock = [] { return LocalTime{2026, 12, 22, 9, 5, 0}; };
    emu = std::make_unique<Emulator>(std::move(o));
  }
  Answer Send(uint8_t code, const std::vector<std::string>& fields = {}) {
    return ParseAnswer(emu->Exchange(frames.Next(code, fields)));
  }
  void Ok(uint8_t code, const std::vector<std::string>& fields = {}) {
    ASSERT_EQ(Send(code, fields).status, 0) << std::hex << int(code);
  }
  Numbers Read(const Model& model) {
    const Answer a = Send(0x35);
    EXPECT_EQ(a.status, 0);
    const std::vector<std::string> data = a.Data();
    Numbers n;
    n.state = Word(a.fields.at(3));
    for (size_t slot = 0; slot < 3; ++slot) {
      const int v = Word(data.at(slot));
      switch (model.numbers[slot]) {
        case Counter::Shift:
          n.shift = v;
          break;
        case Counter::Document:
          n.document = v;
          break;
        case Counter::Receipt:
          n.receipt = v;
          break;
      }
    }
    return n;
  }
  std::unique_ptr<Emulator> emu;
  FrameMaker frames;
};

const std::vector<std::string> kStart = {"00", "Ivanova", "", "", "01", ""};
const std::vector<std::string> kItem = {"Milk", "4600001", "55.50", "2.000", "pcs", "00", "", ""};

TEST(EmulatorModel, EachCountsAndShowsItsStateWhereItsDescriptionSays) {
  // The moves of document and receipt after each step, from the numbers
  // before the receipt began.
  struct Expect {
    const char* model;
    int open_doc, open_receipt;            // with the receipt open
    int closed_doc, closed_receipt;        // after its close
    int cancelled_doc, cancelled_receipt;  // a second receipt opened, then cancelled
  };
  for (const Expect& e :
       {Expect{"standard", 1, 1, 1, 1, 2, 2}, Expect{"counts-at-close", 0, 0, 1, 1, 2, 1},
        Expect{"shuffled", 1, 1, 1, 1, 2, 2}}) {
    SCOPED_TRACE(e.model);
    const Model& model = *FindModel(e.model);
    Till t(model);
    t.Ok(0x01);
    t.Ok(0x02, {"221226", "0900"});
    const Numbers before = t.Read(model);
    EXPECT_EQ(before.state & model.shift_open_bit, model.shift_open_bit);
    EXPECT_EQ(before.state & model.receipt_open_bit, 0);

    t.Ok(0x10, kStart);
    Numbers n = t.Read(model);
    EXPECT_EQ(n.state & model.receipt_open_bit, model.receipt_open_bit);
    EXPECT_EQ(n.document - before.document, e.open_doc);
    EXPECT_EQ(n.receipt - before.receipt, e.open_receipt);
    EXPECT_EQ(n.shift, before.shift);

    t.Ok(0x11, kItem);
    t.Ok(0x13, {"00", "111.00", ""});
    t.Ok(0x14);
    n = t.Read(model);
    EXPECT_EQ(n.state & model.receipt_open_bit, 0);
    EXPECT_EQ(n.document - before.document, e.closed_doc);
    EXPECT_EQ(n.receipt - before.receipt, e.closed_receipt);

    t.Ok(0x10, kStart);
    t.Ok(0x17);
    n = t.Read(model);
    EXPECT_EQ(n.document - before.document, e.cancelled_doc);
    EXPECT_EQ(n.receipt - before.receipt, e.cancelled_receipt);

    t.Ok(0x30);
    EXPECT_EQ(t.Read(model).document - before.document, e.cancelled_doc + 1);

    // A refusal: the close of a receipt that is not open.
    const Answer refused = t.Send(0x14);
    EXPECT_EQ(refused.status, 13);
    EXPECT_EQ(refused.code_text == "14", model.echoes_refusals);
    EXPECT_EQ(refused.packet_id, t.frames.id());
  }
}

TEST(EmulatorModel, ALineSpeedPacesBothWays) {
  Options o;
  o.line_baud = 1200;  // 120 bytes a second
  Emulator emu(std::move(o));
  const uint16_t port = emu.StartTcp();
  FrameMaker frames;
  const std::string request = frames.Next(0x01);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  // The answer ends with ETX and four checksum digits.
  std::string answer;
  while (answer.size() < 5 || answer[answer.size() - 5] != kETX) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 30000), 0) << "no answer";
    char byte[64];
    const ssize_t n = ::read(fd, byte, sizeof byte);
    ASSERT_GT(n, 0);
    answer.append(byte, static_cast<size_t>(n));
  }
  ::close(fd);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(ParseAnswer(answer).status, 0);
  // Neither the request nor the answer can cross faster than the line.
  const auto least = std::chrono::milliseconds((request.size() + answer.size()) * 1000 / 120);
  EXPECT_GE(took, least);
}

}  // namespace
}  // namespace dax::emu
