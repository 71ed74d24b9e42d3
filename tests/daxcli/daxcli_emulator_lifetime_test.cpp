// daxcli --emulator's child ends with daxcli however daxcli ends: killed
// outright, or by SIGPIPE when the reader of its output goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/programs.h"

#if __has_include("daxcli/daxcli_path.h")
#include "daxcli/daxcli_path.h"
#endif

namespace {

#ifdef DAX_DAXCLI_PATH

std::vector<pid_t> Children(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; f >> child;) children.push_back(child);
  return children;
}

TEST(DaxcliEmulatorLifetime, TheEmulatorEndsWithDaxcli) {
  ::signal(SIGPIPE, SIG_IGN);  // our own writes to a daxcli that is gone
  enum class End { Killed, BrokenPipe };
  for (const End end : {End::Killed, End::BrokenPipe}) {
    SCOPED_TRACE(end == End::Killed ? "SIGKILL" : "SIGPIPE");
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = DAX_DAXCLI_PATH, emulator = "--emulator", dash = "-";
    char* argv[] = {program.data(), emulator.data(), dash.data(), nullptr};
    // SIGPIPE must kill it as it kills a program in a shell pipeline.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t daxcli = -1;
    ASSERT_EQ(::posix_spawn(&daxcli, DAX_DAXCLI_PATH, &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);

    // Once a call has answered, the emulator is running.
    const std::string call = "GetDllVer\n";
    ASSERT_EQ(::write(in[1], call.data(), call.size()), ssize_t(call.size()));
    EXPECT_EQ(dax::test::ReadLine(out[0], 10000).rfind("GetDllVer", 0), 0u);
    const std::vector<pid_t> children = Children(daxcli);
    ASSERT_EQ(children.size(), 1u);
    const int emu = static_cast<int>(::syscall(SYS_pidfd_open, children[0], 0));
    ASSERT_GE(emu, 0);

    if (end == End::Killed) {
      ::kill(daxcli, SIGKILL);
    } else {
      ::close(out[0]);
      out[0] = -1;
      ASSERT_EQ(::write(in[1], call.data(), call.size()), ssize_t(call.size()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(daxcli, &status, 0), daxcli);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), end == End::Killed ? SIGKILL : SIGPIPE);

    // The emulator was daxcli's child, not ours: its pidfd tells when it ends.
    pollfd p{emu, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) {
      ADD_FAILURE() << "daxemu " << children[0] << " outlived daxcli";
      ::kill(children[0], SIGTERM);
    }
    ::close(emu);
    ::close(in[1]);
    if (out[0] >= 0) ::close(out[0]);
  }
}

#else

TEST(DaxcliEmulatorLifetime, NeedsTheBuiltProgram) {
  GTEST_SKIP() << "daxcli is not built in this tree";
}

#endif

}  // namespace
