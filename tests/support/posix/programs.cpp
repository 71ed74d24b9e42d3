/*
 * Starts child programs with posix_spawn and collects their output and end. RunProgram backs the
 * three standard streams with temporary files, waits through Reap, and only then reads the output
 * back. Because these are files and not pipes, a child with much output cannot block on a full
 * pipe while the parent waits.
 */
#include "support/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dax::test {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An unnamed file that goes when closed; the child gets it only where it
// is given as a standard stream.
File TemporaryFile() {
  File file(std::tmpfile(), &std::fclose);
  if (file) ::fcntl(::fileno(file.get()), F_SETFD, FD_CLOEXEC);
  return file;
}

std::string Contents(std::FILE* file) {
  std::string text;
  // The child's writes moved the file offset it shares with this descriptor, so reading has to go
  // back to the start.
  std::rewind(file);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  return text;
}

}  // namespace

CStrings::CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
  // Pointers are taken only after the strings have reached their final place, as moving a short
  // string can move its characters. The class is not copyable for the same reason.
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

std::vector<std::string> ChildEnvironment(std::vector<std::string> own,
                                          std::initializer_list<const char*> inherited) {
  // Unset variables are skipped. A name that is also in own gives two entries, own's first.
  for (const char* name : inherited)
    if (const char* value = std::getenv(name)) own.push_back(std::string(name) + "=" + value);
  return own;
}

int Reap(pid_t pid) {
  if (pid <= 0) return -1;  // waitpid would take any child, or one of the group
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  // Reading single bytes leaves whatever follows the newline for the next call. The time-out
  // starts anew for each byte, and end of file also ends the line.
  while (::poll(&p, 1, timeout_ms) > 0 && ::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& input) {
  Ran r;
  const File in = TemporaryFile(), out = TemporaryFile(), err = TemporaryFile();
  if (!in || !out || !err) return r;
  std::fwrite(input.data(), 1, input.size(), in.get());
  // The input must leave the stdio buffer before the spawn, and the offset must return to 0, or
  // the child would start reading at the end.
  std::fflush(in.get());
  std::rewind(in.get());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 lack the close-on-exec flag, so just these three survive into the
  // program.
  posix_spawn_file_actions_adddup2(&actions, ::fileno(in.get()), 0);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(out.get()), 1);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(err.get()), 2);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  CStrings c_argv(std::move(argv)), c_env(env);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  r.status = Reap(pid);
  r.out = Contents(out.get());
  r.err = Contents(err.get());
  return r;
}

}  // namespace dax::test
