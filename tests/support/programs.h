// Programs a test starts: their arguments and environment, and their end.
// POSIX only.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace dax::test {

// Strings as the null-ended char* array that exec and posix_spawn take.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> strings);
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// A child's environment: the test's own NAME=VALUE entries, then those of
// the named variables that are set in this process (the sanitizers' options,
// say), so that nothing else of the developer's reaches it.
std::vector<std::string> ChildEnvironment(std::vector<std::string> own,
                                          std::initializer_list<const char*> inherited);

// Waits for the child and reaps it: its exit code, 128 + the signal that
// ended it, or -1 when it cannot be waited for.
int Reap(pid_t pid);

// The next line a child writes on fd, without its end; what came so far
// when no byte comes for timeout_ms.
std::string ReadLine(int fd, int timeout_ms);

struct Ran {
  int status = -1;  // as Reap gives it; -1 too when it could not start
  std::string out;
  std::string err;
};

// Runs program to its end with exactly the environment env, input on its
// standard input, and collects what it writes.
Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& input = "");

}  // namespace dax::test
