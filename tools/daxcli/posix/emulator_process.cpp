// The emulator child: spawned with its output on a pipe that a thread
// drains, so that a long tape never blocks it.
#include "daxcli/emulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "daxcli/server_location.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace dax::cli {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
// How long Stop waits after SIGTERM before it sends SIGKILL.
constexpr auto kStopTimeout = std::chrono::seconds(5);

using Fd = platform::UniqueFd;

// Owns the child process and the thread that reads its output. Drain fills endpoints_, partial_,
// tape_ and eof_ under mutex_ and signals changed_; WaitReady and Stop wait on that signal.
class PosixEmulator : public EmulatorProcess {
 public:
  PosixEmulator(pid_t pid, int out_fd, int life_fd, bool want_serial)
      : pid_(pid), out_(out_fd), life_(life_fd), want_serial_(want_serial) {
    // Started in the body, not in the initializer list, because Drain uses members declared after
    // reader_, which must be constructed first.
    reader_ = std::thread([this] { Drain(); });
  }

  ~PosixEmulator() override { Stop(); }

  bool WaitReady(std::string& error) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so false means a timeout. True may also mean that
    // the output ended, hence the separate test of Ready() below.
    const bool ready = changed_.wait_for(lock, kStartTimeout, [this] { return Ready() || eof_; });
    if (Ready()) return true;
    error = ready ? "the emulator ended before it said where it listens"
                  : "the emulator did not say where it listens within 10 seconds";
    if (!tape_.empty()) error += ":\n" + tape_;
    return false;
  }

  // Read without the lock: once Ready() holds, Drain no longer parses into endpoints_, so the
  // values stay fixed after WaitReady has succeeded.
  const EmulatorEndpoints& Endpoints() const override { return endpoints_; }

  // Ends the child, collects its remaining output and returns the tape. A second call, such as the
  // destructor's, finds pid_ at -1 and the thread joined, and just returns the same tape.
  std::string Stop() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Its output ends when it exits; one that ignores the request is killed.
      std::unique_lock lock(mutex_);
      if (!changed_.wait_for(lock, kStopTimeout, [this] { return eof_; })) ::kill(pid_, SIGKILL);
      lock.unlock();
      int status = 0;
      // Reaps the child, repeating when a signal interrupts the wait. Until then the pid cannot be
      // reused, so the signals above reach the right process.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    // Joined without holding mutex_, which Drain needs to record the end of the output.
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(mutex_);
    // A last line without a newline is still in partial_, since Drain moves only complete lines.
    if (!partial_.empty()) {
      tape_ += partial_ + "\n";
      partial_.clear();
    }
    return tape_;
  }

 private:
  bool Ready() const {
    return endpoints_.port != 0 && (!want_serial_ || !endpoints_.serial.empty());
  }

  void Drain() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      // A read error other than EINTR is treated like the end of the output, so waiters are always
      // woken.
      if (n <= 0) {
        eof_ = true;
        changed_.notify_all();
        return;
      }
      partial_.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      // One read may end in mid-line: after "ab\ncd" the line "ab" is handled and "cd" stays in
      // partial_ for the next read.
      for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string_view line(partial_.data() + start, nl - start);
        // Lines that name an endpoint are consumed and kept off the tape, but only until Ready();
        // later ones go to the tape whatever they look like.
        if (Ready() || !ParseEndpointLine(line, endpoints_)) {
          tape_.append(line);
          tape_ += '\n';
        }
      }
      partial_.erase(0, start);
      changed_.notify_all();
    }
  }

  pid_t pid_;
  Fd out_;
  Fd life_;  // the child ends when this closes, with us or before
  bool want_serial_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  EmulatorEndpoints endpoints_;
  std::string partial_;
  std::string tape_;
  bool eof_ = false;
};

}  // namespace

// Returns null with error set on failure. The child has to announce its addresses before this
// returns.
std::unique_ptr<EmulatorProcess> EmulatorProcess::Start(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        bool want_serial, std::string& error) {
  int pipe_fds[2];
  // O_CLOEXEC keeps our pipe ends out of the child. If it inherited the life pipe's write end, it
  // would hold that pipe open itself and never see it close.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  // A second pipe ties the child's life to ours: it reads its end as
  // descriptor 3 and ends when our end closes, even when we are killed.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  Fd life_read(pipe_fds[0]);
  Fd life_write(pipe_fds[1]);
  constexpr int kChildLifeFd = 3;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard output is set before descriptor 3 is replaced, in case write_end is itself 3.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, life_read.get(), kChildLifeFd);

  std::vector<std::string> storage;
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  storage.push_back("--parent-fd");
  storage.push_back(std::to_string(kChildLifeFd));
  std::vector<char*> argv;
  // Pointers are taken only once storage is complete, since a later push_back could move the
  // strings.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    error = "cannot start " + program + ": " + std::strerror(rc);
    return nullptr;
  }
  write_end.Reset();  // the child holds the only write end now, so its exit ends the drain
  auto process =
      std::make_unique<PosixEmulator>(pid, read_end.release(), life_write.release(), want_serial);
  // Dropping process here runs its destructor, which stops a child that started but never became
  // ready.
  if (!process->WaitReady(error)) return nullptr;
  return process;
}

std::string FindEmulatorProgram() {
  const std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    // Joined without a separator, so dir must already end in one.
    const std::string beside = dir + "daxemu";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef DAX_BUILD_TREE_DAXEMU
  if (::access(DAX_BUILD_TREE_DAXEMU, X_OK) == 0) return DAX_BUILD_TREE_DAXEMU;
#endif
  return {};
}

std::vector<std::string> EmulatorArguments() {
  // Port 0 lets the system pick a free port, so the real number is known only from the child's
  // output.
  return {"--tcp", "127.0.0.1:0", "--pty"};
}

}  // namespace dax::cli
