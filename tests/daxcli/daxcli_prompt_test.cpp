// daxcli at a terminal: a prompt, Tab completion of method names, the
// history, and script errors that do not end the session.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/programs.h"

#if __has_include("daxcli/daxcli_path.h")
#include "daxcli/daxcli_path.h"
#endif

namespace {

#ifdef DAX_DAXCLI_PATH

class Terminal {
 public:
  Terminal() {
    // No registry: the object comes from the library daxcli was built with.
    dax::test::CStrings env(dax::test::ChildEnvironment(
        {"TERM=xterm", "LC_ALL=C.UTF-8", "DRAVELTAX_REGISTRY=/nonexistent/daxcli-prompt/registry"},
        {"ASAN_OPTIONS", "UBSAN_OPTIONS"}));
    char program[] = DAX_DAXCLI_PATH;
    char* argv[] = {program, nullptr};
    pid_ = ::forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execve(program, argv, env.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool Started() const { return pid_ > 0; }

  // Keys go to the line editor once it holds the terminal in raw mode: typed
  // before, the terminal cooks them, and a Ctrl-D becomes an end of line the
  // editor then reads as a stray byte.
  void Type(const std::string& keys) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios mode{};
    while (::tcgetattr(fd_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(mode.c_lflag & ICANON, 0u) << "the line editor never took the terminal";
    ASSERT_EQ(::write(fd_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  // Everything shown until text appears (then true), or 10 s pass.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text, seen_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      screen_.append(buf, static_cast<size_t>(n));
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }
  const std::string& Screen() const { return screen_; }

  // The exit status, or -1 when it does not end within 10 s. What it still
  // shows is read meanwhile, so that it never waits for the terminal.
  int Wait() {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      pollfd p[2] = {{pidfd, POLLIN, 0}, {fd_, POLLIN, 0}};
      if (::poll(p, 2, 1000) < 0) break;
      ended = (p[0].revents & POLLIN) != 0;
      if ((p[1].revents & POLLIN) != 0) {
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) screen_.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(pidfd);
    if (!ended) return -1;
    return dax::test::Reap(std::exchange(pid_, -1));
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string screen_;
  size_t seen_ = 0;
};

TEST(DaxcliPrompt, CompletesNamesKeepsHistoryAndSurvivesErrors) {
  Terminal t;
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor("Ctrl-D ends.")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("dax> ")) << t.Screen();

  // Tab completes the one method that starts so, whatever the case.
  t.Type("getdllv\t\r");
  ASSERT_TRUE(t.WaitFor("GetDllVer               \"270502-16.00\"")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("dax> ")) << t.Screen();

  // The up arrow brings the last line back.
  t.Type("\x1b[A\r");
  ASSERT_TRUE(t.WaitFor("GetDllVer               \"270502-16.00\"")) << t.Screen();

  // A bad line is reported and the session goes on.
  t.Type("xrepor\r");
  ASSERT_TRUE(t.WaitFor("unknown method 'xrepor'; did you mean 'XReport'?")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("dax> ")) << t.Screen();
  t.Type("CloseDLL\r");
  ASSERT_TRUE(t.WaitFor("CloseDLL                177")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("dax> ")) << t.Screen();

  t.Type("\x04");
  EXPECT_EQ(t.Wait(), 3) << "CloseDLL failed\n" << t.Screen();
}

#else

TEST(DaxcliPrompt, NeedsTheBuiltProgram) {
  GTEST_SKIP() << "daxcli is not built in this tree";
}

#endif

}  // namespace
