// The emulator as a server: raw frames over loopback TCP and a
// pseudo-terminal, state kept across connections, many connections without a
// leaked descriptor, bad input that leaves it serving, and the daxemu program.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "emulator/client.h"
#include "emulator/daxemu_path.h"
#include "emulator/emulator.h"
#include "emulator/posix/server.h"
#include "emulator/wire.h"
#include "support/programs.h"
#include "support/test_support.h"

// Handed to posix_spawn below, so that the program runs with this process's environment.
extern char** environ;

namespace dax::emu {
namespace {

constexpr int kWaitMs = 5000;  // any wait for the emulator gives up after this

// Returns a blocking socket that the caller must close, or -1 when the connection is refused,
// which is how a stopped server is recognised below.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until an answer frame has ended, the peer closes or the wait runs out.
std::string ReadAnswer(int fd) {
  std::string in;
  char chunk[512];
  // Four bytes follow the end byte, so a complete answer has it fifth from the end. The size check
  // comes first because size() - 5 would wrap around on a shorter string. A chunk that cuts the
  // tail off just keeps the loop going.
  while (in.size() < 5 || in[in.size() - 5] != kETX) {
    pollfd p{fd, POLLIN, 0};
    // On a timeout, a close or a read error the caller gets whatever has arrived, possibly
    // nothing; the hang-up test relies on getting such a partial answer.
    if (::poll(&p, 1, kWaitMs) <= 0) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    in.append(chunk, static_cast<size_t>(n));
  }
  return in;
}

// The function returns void because ASSERT_EQ needs that. A failure, including a short write,
// leaves this function but not the test that called it.
void Write(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// One exchange on a connection of its own, as the driver makes them.
std::string OverTcp(uint16_t port, std::string_view request, bool await = true) {
  const int fd = Connect(port);
  EXPECT_GE(fd, 0);
  // EXPECT_GE does not stop the function, so a failed connection has to leave here before anything
  // is written to descriptor -1.
  if (fd < 0) return {};
  Write(fd, request);
  // Without await the socket is closed right after the write, so the server may find the peer
  // already gone when it comes to read the bytes.
  std::string answer = await ? ReadAnswer(fd) : std::string();
  ::close(fd);
  return answer;
}

int OpenDescriptors() {
  // The count includes "." and ".." and the descriptor opendir itself uses. That surplus is the
  // same in each call and cancels out when two counts are compared. An emulator started in this
  // process has its descriptors counted too.
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

TEST(EmulatorServerTest, StateLivesAcrossConnections) {
  Emulator emu;
  const uint16_t port = emu.StartTcp("localhost");
  FrameMaker frames;
  // Status 7 is the refusal before a session. Command 0x01 on the next connection starts one, and
  // the commands after it succeed on still other connections, so the state belongs to the register
  // and not to the socket.
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x43))).status, 7);
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x01))).status, 0);
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x70))).status, 0);
  OverTcp(port, "First chunk\r\n", false);
  OverTcp(port, "Second chunk\r\n", false);
  // Sent while command 0x70 has the register in free text, this byte must not open the drawer. The
  // same byte sent after the text has ended does, as the count of 1 further down shows.
  OverTcp(port, "\x05", false);
  // The two escape bytes end the free text, and the answer to 0x70's text comes back under code
  // 70.
  const Answer done = ParseAnswer(OverTcp(port, "\x1B\x1B"));
  EXPECT_EQ(done.code_text, "70");
  EXPECT_EQ(done.status, 0);
  // This byte fetches the last answer again, even over a connection other than the one that first
  // received it.
  EXPECT_EQ(ParseAnswer(OverTcp(port, "\x15")).code_text, "70");
  const std::string tape = emu.Tape();
  EXPECT_NE(tape.find("First chunk\nSecond chunk\n"), std::string::npos) << tape;
  EXPECT_EQ(emu.DrawerOpenings(), 0) << "the pulse came inside the free text";
  OverTcp(port, "\x05", false);
  // The pulse before it was sent without waiting for a reply, so this answered exchange stands
  // between it and the drawer count.
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x43))).status, 0);
  EXPECT_EQ(emu.DrawerOpenings(), 1);
  // Stopped and started again, it is the same register.
  emu.Stop();
  EXPECT_EQ(Connect(port), -1);
  const uint16_t again = emu.StartTcp();
  // Status 0 without a new 0x01 shows that the session outlived Stop; a fresh register would
  // answer 7.
  EXPECT_EQ(ParseAnswer(OverTcp(again, frames.Next(0x43))).status, 0);
}

TEST(EmulatorServerTest, ManyConnectionsLeakNothing) {
  Emulator emu;
  const uint16_t port = emu.StartTcp();
  FrameMaker frames;
  OverTcp(port, frames.Next(0x01));
  // The baseline is taken after a first full exchange, so whatever the server opens on starting is
  // already in it.
  const int before = OpenDescriptors();
  for (int i = 0; i < 300; ++i) {
    // Every fourth client goes away in the middle of its request.
    const std::string request = frames.Next(0x43);
    // This picks i = 3, 7, 11 and so on, 75 of the 300 clients, which send six bytes of a frame
    // and close.
    if (i % 4 == 3) {
      OverTcp(port, request.substr(0, 6), false);
    } else {
      ASSERT_EQ(ParseAnswer(OverTcp(port, request)).status, 0) << i;
    }
  }
  // The slack of two leaves room for connections the server has yet to close. A leak would stand
  // far above it: 75 descriptors from the abandoned requests alone.
  EXPECT_LE(OpenDescriptors(), before + 2);
  // Held connections beyond the limit are closed to make room.
  std::vector<int> idle;
  for (size_t i = 0; i < 80; ++i) idle.push_back(Connect(port));
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x43))).status, 0);
  for (int fd : idle) ::close(fd);
}

TEST(EmulatorServerTest, BurstOfConnectionsKeepsTheCap) {
  Emulator emu;
  const uint16_t port = emu.StartTcp();
  FrameMaker frames;
  OverTcp(port, frames.Next(0x01));
  const int before = OpenDescriptors();
  // Far more than the cap, opened faster than the server's loop turns, so that
  // many are accepted in one pass.
  constexpr int kBurst = 500;
  std::vector<int> burst;
  for (int i = 0; i < kBurst; ++i) {
    burst.push_back(Connect(port));
    // Stops at the first refused connection, since the descriptor arithmetic below counts on
    // exactly kBurst open client ends.
    ASSERT_GE(burst.back(), 0) << i;
  }
  // Once this answer is back the server has accepted everything before it.
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x43))).status, 0);
  // Both ends of each connection live in this process, so the client ends are subtracted to leave
  // the server's. With 20 before and 560 now, 560 - 20 - 500 = 40 would be held by the server.
  const int held = OpenDescriptors() - before - kBurst;
  EXPECT_LE(held, static_cast<int>(Server::kMaxConnections));
  // The oldest made room; the newest is still served.
  pollfd first{burst.front(), POLLIN, 0};
  char byte;
  // A closed peer makes the socket readable, and the read then returns 0. Polling first keeps a
  // connection that is still open from blocking the test for good.
  ASSERT_EQ(::poll(&first, 1, kWaitMs), 1);
  EXPECT_EQ(::read(burst.front(), &byte, 1), 0) << "the oldest is closed";
  // The answered exchange above connected after this socket did, so this one must have survived
  // both the burst and that later arrival.
  Write(burst.back(), frames.Next(0x43));
  EXPECT_EQ(ParseAnswer(ReadAnswer(burst.back())).status, 0);
  for (int fd : burst) ::close(fd);
  // Besides checking service, this exchange gives the server a turn to notice the 500 closed
  // clients before the descriptors are counted again.
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x43))).status, 0);
  EXPECT_LE(OpenDescriptors(), before + 2);
}

TEST(EmulatorServerTest, BadInputOverTcpLeavesItServing) {
  Emulator emu;
  const uint16_t port = emu.StartTcp();
  FrameMaker frames;
  OverTcp(port, std::string(200000, '\x02'), false);  // start bytes without end
  std::string noise;
  // 251 is prime, so the values run through 0 to 250 in a scrambled order and repeat every 251
  // bytes. Start, end and escape bytes all turn up, and the noise is the same on each run.
  for (int i = 0; i < 100000; ++i) noise.push_back(static_cast<char>(i * 131 % 251));
  OverTcp(port, noise, false);
  OverTcp(port, "\x1B\x1B", false);  // in case the noise left free-text mode on
  // An oversized field must still get a proper answer, here status 10, and not a silent close.
  const Answer huge = ParseAnswer(OverTcp(port, frames.Next(0x12, {std::string(70000, 'y')})));
  EXPECT_EQ(huge.status, 10);
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x01))).status, 0);
}

TEST(EmulatorServerTest, FaultsOverTcpCloseOrHold) {
  Emulator emu;
  const uint16_t port = emu.StartTcp();
  FrameMaker frames;
  OverTcp(port, frames.Next(0x01));
  emu.AddFault({FaultKind::Hangup, 1, -1, 0});
  const std::string half = OverTcp(port, frames.Next(0x43));
  EXPECT_GT(half.size(), 0u);
  EXPECT_EQ(half.find(kETX), std::string::npos) << "closed before the end";
  // The last value is the delay in milliseconds, which the elapsed time below is checked against.
  emu.AddFault({FaultKind::Late, 1, -1, 100});
  // Taken before connecting and checked against a lower bound alone, so a slow machine cannot fail
  // the test; a steady clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ParseAnswer(OverTcp(port, frames.Next(0x43))).ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(EmulatorServerTest, PseudoTerminalServesTheSerialSide) {
  Emulator emu;
  const std::string path = emu.StartPty();
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  FrameMaker frames;
  Write(fd, frames.Next(0x01));
  EXPECT_EQ(ParseAnswer(ReadAnswer(fd)).status, 0);
  // The literal is split because a hex escape takes in every hex digit after it: "\x100" would be
  // read as one escape. The bytes sent are 10 30 10 34 in hex.
  Write(fd,
        "\x10"
        "0\x10"
        "4");
  char status[2] = {};
  pollfd p{fd, POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, kWaitMs), 0);
  // This reply is two bare bytes without a frame, so ReadAnswer cannot see its end. The bytes may
  // come one at a time, hence the loop.
  size_t got = 0;
  while (got < 2 && ::poll(&p, 1, kWaitMs) > 0) got += ::read(fd, status + got, 2 - got);
  ASSERT_EQ(got, 2u);
  // Checks that both bits of 0x12 are set and leaves the other bits open.
  EXPECT_EQ(status[0] & 0x12, 0x12);
  // The driver closing and opening the port again changes nothing.
  ::close(fd);
  const int again = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  Write(again, frames.Next(0x43));
  EXPECT_EQ(ParseAnswer(ReadAnswer(again)).status, 0);
  ::close(again);
  emu.Stop();
}

// ---- daxemu ---------------------------------------------------------------------

class Daxemu {
 public:
  // with_errors: standard error comes on the same pipe; parent_fd: passed
  // as descriptor 3.
  explicit Daxemu(std::vector<std::string> args, bool with_errors = false, int parent_fd = -1) {
    // Both ends are close-on-exec, so the program keeps just the copies made by adddup2, which do
    // not carry that flag.
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (with_errors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (parent_fd >= 0) posix_spawn_file_actions_adddup2(&actions, parent_fd, 3);
    args.insert(args.begin(), DAX_DAXEMU_PATH);
    test::CStrings argv(std::move(args));
    EXPECT_EQ(posix_spawn(&pid_, DAX_DAXEMU_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's copy of the write end is closed above, so the pipe reports its end once the
    // program has gone; an open copy here would prevent that.
    out_ = out[0];
  }
  // A positive pid_ means the program has not been reaped, as when a test stopped early. It is
  // killed and waited for, so neither a running process nor a zombie stays behind.
  ~Daxemu() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  // The next line it prints, or "" when none comes in time.
  std::string Line() { return test::ReadLine(out_, kWaitMs); }
  // Sends the signal and returns the exit status, -1 when it does not end in time.
  int End(int signal) {
    if (pid_ <= 0) return -1;  // never started: kill(-1) would reach every process of ours
    // A pidfd becomes readable when its process ends, which gives the wait a time limit that
    // waitpid lacks. If none can be opened, the code goes straight to Wait, which then has no
    // limit set here.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::kill(pid_, signal);
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kWaitMs);
      ::close(pidfd);
      // pid_ keeps its value on this path, so the destructor still kills the program.
      if (ready <= 0) return -1;
    }
    return Wait();
  }
  // The caller closes the descriptor, and must ask for it before Wait clears pid_.
  int PidFd() const { return static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); }
  // pid_ is cleared as the process is reaped, because the system may then give the number to
  // another process and the destructor must not signal that one.
  int Wait() { return test::Reap(std::exchange(pid_, -1)); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(DaxemuTest, ServesTcpAndPtyUntilTerminated) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array.
  char tape_path[] = "/tmp/daxemu_tape_XXXXXX";
  const int tape_fd = ::mkstemp(tape_path);
  ASSERT_GE(tape_fd, 0);
  ::close(tape_fd);
  // Port 0 lets the system choose a free one, which the program then prints. The fault means
  // status 4, once, for command 0x30.
  Daxemu program({"--tcp", "127.0.0.1:0", "--pty", "--password", "12", "--tape", tape_path,
                  "--fault", "status4=1@30"});
  const std::string tcp = program.Line();
  ASSERT_EQ(tcp.rfind("tcp 127.0.0.1:", 0), 0u) << tcp;
  const uint16_t port = static_cast<uint16_t>(std::stoi(tcp.substr(tcp.rfind(':') + 1)));
  const std::string serial = program.Line();
  ASSERT_EQ(serial.rfind("serial /dev/pts/", 0), 0u) << serial;

  FrameMaker frames("12");
  // A frame made without the password is refused with 5; the same command with "12" then succeeds.
  EXPECT_EQ(ParseAnswer(OverTcp(port, FrameMaker().Next(0x01))).status, 5);
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x01))).status, 0);
  EXPECT_EQ(ParseAnswer(OverTcp(port, frames.Next(0x30))).status, 4) << "the fault from the flag";
  // Skips the seven characters of "serial " to leave the device path.
  const int pty = ::open(serial.substr(7).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty, 0);
  // Raw mode is needed for binary frames: otherwise the terminal could hold input until a line
  // end, echo the answer back to the emulator or translate bytes.
  termios tio{};
  ::tcgetattr(pty, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(pty, TCSANOW, &tio);
  // The same command now succeeds: the fault was used up over TCP, and both sides talk to one
  // register.
  Write(pty, frames.Next(0x30));
  EXPECT_EQ(ParseAnswer(ReadAnswer(pty)).status, 0);
  ::close(pty);

  EXPECT_EQ(program.End(SIGTERM), 0);
  // The tape is read after the program has ended, so nothing is still being written to it.
  const std::string tape = test::ReadFile(tape_path);
  EXPECT_NE(tape.find("ОТЧЕТ БЕЗ ГАШЕНИЯ"), std::string::npos) << tape;
  ::unlink(tape_path);
}

TEST(DaxemuTest, ServesThePanelAndEndsWithAnEventStreamOpen) {
  Daxemu program({"--tcp", "127.0.0.1:0", "--pty", "--http", "127.0.0.1:0", "--tape", "/dev/null",
                  "--fault", "lose=2@30"});
  EXPECT_EQ(program.Line().rfind("tcp 127.0.0.1:", 0), 0u);
  EXPECT_EQ(program.Line().rfind("serial /dev/pts/", 0), 0u);
  const std::string http = program.Line();
  ASSERT_EQ(http.rfind("http 127.0.0.1:", 0), 0u) << http;
  httplib::Client client("127.0.0.1", std::stoi(http.substr(http.rfind(':') + 1)));
  client.set_read_timeout(kWaitMs / 1000, 0);
  const auto faults = client.Get("/api/faults");
  ASSERT_TRUE(faults);
  EXPECT_NE(faults->body.find(R"({"always":false,"code":"30","count":2,"id":1,"kind":"lose"})"),
            std::string::npos)
      << faults->body;
  // The program ends while a page still listens.
  std::promise<void> listening;
  std::thread page([&] {
    // A promise can be set once and a second set_value would throw, so later events are just
    // swallowed. Returning true keeps the stream open.
    bool first = true;
    client.Get("/api/events", [&](const char*, size_t) {
      if (std::exchange(first, false)) listening.set_value();
      return true;
    });
  });
  // The signal must wait until an event has arrived; sent sooner, it could end the program before
  // the stream was open and the case would go untested.
  EXPECT_EQ(listening.get_future().wait_for(std::chrono::milliseconds(kWaitMs)),
            std::future_status::ready);
  EXPECT_EQ(program.End(SIGTERM), 0);
  // The thread can be joined because the program's exit closes the stream and makes Get return.
  page.join();
}

TEST(DaxemuTest, EndsOnInterrupt) {
  Daxemu program({"--pty"});
  EXPECT_EQ(program.Line().rfind("serial /dev/pts/", 0), 0u);
  EXPECT_EQ(program.End(SIGINT), 0);
}

TEST(DaxemuTest, RefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "daxemu: give --tcp, --pty or both"},
      {{"--tcp"}, "daxemu: missing value after --tcp"},
      {{"--pty", "--fault", "sometimes"}, "daxemu: bad fault sometimes"},
      {{"--password", "12345", "--pty"}, "daxemu: the password has at most 4 characters"},
      {{"--tcp", "register-host:1"}, ""},
      {{"--pty", "--http", "127.0.0.1:65536"}, ""},
      {{"--pty", "--http", "999.0.0.1:0"}, ""},
      {{"--bogus"}, "daxemu: unknown option --bogus"},
      {{"--pty", "--bogus", "1"}, "daxemu: unknown option --bogus"},
      {{"--pty", "--parent-fd", "999"}, "daxemu: bad --parent-fd"},
      {{"--pty", "--late-ms"}, "daxemu: missing value after --late-ms"},
  };
  for (const Case& c : cases) {
    // Errors share the pipe with normal output here, so Line can pick up the message.
    Daxemu program(c.args, true);
    const std::string first = program.Line();
    // No signal is sent, so the program has to end by itself and with a status other than 0.
    EXPECT_NE(program.Wait(), 0) << first;
    // An empty message marks cases where the exit status alone is checked and the wording is left
    // open.
    if (*c.message != 0) {
      EXPECT_EQ(first, c.message);
    }
  }
}

// Started with the read end of a pipe, it ends when the write end closes:
// whoever started it cannot leave it behind, however that program ends.
TEST(DaxemuTest, EndsWhenItsParentsPipeCloses) {
  // Close-on-exec matters for the write end: if the program inherited a copy, the pipe would never
  // reach its end while it ran, and it would wait for itself.
  int life[2];
  ASSERT_EQ(::pipe2(life, O_CLOEXEC), 0);
  // The read end arrives as descriptor 3, which is the number given to --parent-fd.
  Daxemu program({"--pty", "--parent-fd", "3"}, false, life[0]);
  ::close(life[0]);
  // Reading the line shows the program came up while the pipe was still open, so its end below
  // follows from the close.
  EXPECT_EQ(program.Line().rfind("serial /dev/pts/", 0), 0u);
  ::close(life[1]);
  const int pidfd = program.PidFd();
  pollfd p{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, kWaitMs), 1) << "still running after its parent's pipe closed";
  ::close(pidfd);
  // Status 0 shows an orderly exit and not a death by signal.
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace dax::emu
