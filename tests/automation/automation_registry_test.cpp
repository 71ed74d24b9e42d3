// The registry file: keys and values, its text form, damage, and writers
// that run at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "automation/posix/registry.h"
#include "platform/posix/system_calls.h"
#include "support/test_support.h"

namespace dax::automation {
namespace {

namespace fs = std::filesystem;
using dax::test::ReadFile;

// Each test works in a directory of its own, so files never carry over between tests; the
// destructor removes the whole tree, including subdirectories and links the test made.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "dax-registry-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // A null value removes the variable for the guard's lifetime. Only the pointer to the name is
  // kept, so the name must outlive the guard, as string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may stop being
    // valid once setenv or unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Guards on the same variable may nest: they are destroyed in reverse order, so each puts back
  // what the one before it had set.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RegistryTreeTest, KeysValuesAndTheirTextForm) {
  RegistryTree tree;
  // Setting a value on a deep path also creates the keys above it, which is why Keys() lists three
  // CLSID entries after this single call.
  ASSERT_TRUE(tree.SetValue("CLSID\\{X}\\InprocServer32", "", "/lib/a b.so"));
  // The value mixes what the text form has to escape or carry unchanged: a backslash, quotes, a
  // line break, a control byte and a two-byte UTF-8 character.
  ASSERT_TRUE(tree.SetValue("Odd", "Name \"q\"", "back\\slash \"quoted\"\nline\x01 \xD0\xB6"));
  EXPECT_EQ(tree.Keys(),
            (std::vector<std::string>{"CLSID", "CLSID\\{X}", "CLSID\\{X}\\InprocServer32", "Odd"}));
  // Lookup ignores case, while Keys() above still returns the spelling used when the key was
  // created.
  EXPECT_EQ(tree.Value("clsid\\{x}\\INPROCSERVER32"), "/lib/a b.so");
  EXPECT_EQ(tree.Value("CLSID\\{X}"), std::nullopt);  // a key without a default value
  EXPECT_TRUE(tree.HasKey("clsid"));

  const std::string text = tree.Serialize();
  RegistryTree::ParseError error;
  const std::optional<RegistryTree> back = RegistryTree::Parse(text, &error);
  ASSERT_TRUE(back) << error.line << ": " << error.reason;
  // Comparing the two texts covers every key and value at once; a loss or a change of order in
  // either direction would show here.
  EXPECT_EQ(back->Serialize(), text);
  EXPECT_EQ(back->Value("Odd", "name \"Q\""), "back\\slash \"quoted\"\nline\x01 \xD0\xB6");
  // The control byte must appear in escaped form only, so the file stays plain text.
  EXPECT_EQ(text.find('\x01'), std::string::npos);
}

TEST(RegistryTreeTest, OnlyKeysWithoutSubkeysCanBeDeleted) {
  RegistryTree tree;
  tree.SetValue("A\\B\\C", "", "1");
  tree.SetValue("AB", "", "2");
  // "A\B" still has the subkey "C", so it is refused until the leaf is gone; the deletions below
  // therefore go from the bottom up.
  EXPECT_FALSE(tree.DeleteKey("A\\B"));
  EXPECT_TRUE(tree.DeleteKey("a\\b\\c"));
  EXPECT_TRUE(tree.DeleteKey("A\\B"));
  EXPECT_TRUE(tree.DeleteKey("A"));  // "AB" is no subkey of "A"
  // The key went away in the call above, and deleting an absent key reports false.
  EXPECT_FALSE(tree.DeleteKey("A"));
  EXPECT_EQ(tree.Keys(), std::vector<std::string>{"AB"});
  // A path may not be empty, start or end with a separator, contain an empty component or contain
  // a line break, which would split the key's line in the text form.
  for (const char* bad : {"", "\\A", "A\\", "A\\\\B", "A\nB"}) EXPECT_FALSE(tree.CreateKey(bad));
}

TEST(RegistryTreeTest, DamagedTextNamesItsLine) {
  const struct {
    const char* text;
    size_t line;
  } cases[] = {
      {"[A]\n@=\"1\"\n", 1},
      {"; DraveltAX registry 1\n@=\"1\"\n", 2},
      {"; DraveltAX registry 1\n[A]\n@=\"1\n", 3},
      {"; DraveltAX registry 1\n[A]\n@=\"1\" junk\n", 3},
      {"; DraveltAX registry 1\n[A]\n@=\"\\q\"\n", 3},
      {"; DraveltAX registry 1\n[A]\n@=\"\\x4\"\n", 3},
      {"; DraveltAX registry 1\n[A\n", 2},
      {"; DraveltAX registry 1\n[A]\n[a]\n", 3},
      {"; DraveltAX registry 1\n[A]\n@=\"1\"\n@=\"2\"\n", 4},
      {"; DraveltAX registry 1\n[A\\\\B]\n", 2},
      {"; DraveltAX registry 1\n[A]\nName=\"1\"\n", 3},
  };
  for (const auto& c : cases) {
    RegistryTree::ParseError error;
    EXPECT_FALSE(RegistryTree::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
  }
  // Empty text is a valid, empty registry, unlike text whose first line is not the header. The
  // error pointer may be null.
  EXPECT_TRUE(RegistryTree::Parse("", nullptr));
  // Windows line ends, blank lines and comment lines are all accepted.
  EXPECT_TRUE(
      RegistryTree::Parse("; DraveltAX registry 1\r\n\r\n; note\r\n[A]\r\n@=\"\"\r\n", nullptr));
}

TEST(RegistryFileTest, UpdateCreatesTheFileAndAMissingFileReadsEmpty) {
  TempDir dir;
  RegistryFile file((dir.path() / "a" / "b" / "registry").string());
  RegistryTree tree;
  std::string message;
  // A missing file is no error, so a first Update can start from an empty tree.
  ASSERT_EQ(file.Read(tree, &message), S_OK);
  EXPECT_TRUE(tree.Keys().empty());
  // Neither "a" nor "a/b" exists yet, so Update has to create the parent directories as well as
  // the file.
  ASSERT_EQ(file.Update([](RegistryTree& t) { return t.SetValue("K", "", "v"); }, &message), S_OK)
      << message;
  ASSERT_EQ(file.Read(tree, &message), S_OK);
  EXPECT_EQ(tree.Value("K"), "v");
  // A change that declines leaves the file as it was.
  const std::string before = ReadFile(file.path());
  // SetValue succeeds and changes the tree in memory, but the negation makes the callback return
  // false. Update then writes nothing and still returns S_OK, since declining is not a failure.
  ASSERT_EQ(file.Update([](RegistryTree& t) { return !t.SetValue("K", "", "w"); }, &message), S_OK);
  EXPECT_EQ(ReadFile(file.path()), before);
}

// Every other read and write is cut short by a signal, and none moves more
// than seven bytes; a failing write reports and leaves the old file.
int seam_calls = 0;
// While set, every write through the seam fails; the test must reset it, because the flag is
// global to the process.
bool seam_fails = false;
// Reads and writes share one counter, so the alternation runs across both: call 0 is interrupted,
// call 1 moves up to seven bytes, call 2 is interrupted again. A caller that does not retry on
// EINTR, or takes a short count for the whole, loses data.
ssize_t ChoppyRead(int fd, void* data, size_t count) {
  if (seam_calls++ % 2 == 0) return errno = EINTR, -1;
  return platform::RealSystemCalls().read(fd, data, std::min<size_t>(count, 7));
}
ssize_t ChoppyWrite(int fd, const void* data, size_t count) {
  // The full-disk error comes before the counter, so it strikes each write and leaves the
  // alternation as it was.
  if (seam_fails) return errno = ENOSPC, -1;
  if (seam_calls++ % 2 == 0) return errno = EINTR, -1;
  return platform::RealSystemCalls().write(fd, data, std::min<size_t>(count, 7));
}

TEST(RegistryFileTest, InterruptedAndShortTransfersLoseNothing) {
  TempDir dir;
  RegistryFile file((dir.path() / "registry").string());
  std::string message;
  // The table starts as a copy of the real calls and only read and write are replaced, so
  // everything else reaches the system as usual.
  platform::SystemCalls calls = platform::RealSystemCalls();
  calls.read = ChoppyRead;
  calls.write = ChoppyWrite;
  const platform::ScopedSystemCalls seam(calls);
  const auto set = [](const char* value) {
    return [value](RegistryTree& t) { return t.SetValue("CLSID\\{X}", "Name", value); };
  };
  ASSERT_EQ(file.Update(set("a value longer than any one transfer"), &message), S_OK) << message;
  // This update has to read the first file back through the choppy read before it rewrites it, so
  // one call exercises both directions.
  ASSERT_EQ(file.Update(set("a second value, read back and written again"), &message), S_OK)
      << message;
  RegistryTree tree;
  ASSERT_EQ(file.Read(tree, &message), S_OK) << message;
  EXPECT_EQ(tree.Value("CLSID\\{X}", "Name"), "a second value, read back and written again");
  // The first value has 36 characters and needs at least six transfers of seven bytes, the second
  // has 43 and needs seven. With an interruption before each, writing them alone takes over 20
  // calls.
  EXPECT_GT(seam_calls, 20) << "the registry went around the system call table";

  const std::string before = ReadFile(file.path());
  seam_fails = true;
  EXPECT_EQ(file.Update(set("lost"), &message), REGDB_E_WRITEREGDB);
  seam_fails = false;
  // The system's own text for the error must reach the caller's message.
  EXPECT_NE(message.find("No space left"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(file.path()), before);
}

TEST(RegistryFileTest, ADamagedFileIsReportedAndNeverOverwritten) {
  TempDir dir;
  const fs::path path = dir.path() / "registry";
  const std::string damaged = "; DraveltAX registry 1\n[A]\n@=\"1\n";
  std::ofstream(path, std::ios::binary) << damaged;
  RegistryFile file(path.string());
  RegistryTree tree;
  std::string message;
  EXPECT_EQ(file.Read(tree, &message), REGDB_E_READREGDB);
  EXPECT_NE(message.find("damaged at line 3"), std::string::npos) << message;
  bool called = false;
  // The callback would record that it ran. Parsing fails first, so Update must return before
  // calling it; otherwise a tree missing the damaged part could be written back.
  EXPECT_EQ(file.Update([&](RegistryTree&) { return called = true; }, &message), REGDB_E_READREGDB);
  EXPECT_FALSE(called);
  EXPECT_EQ(ReadFile(path), damaged);

  // Not a registry at all, say a file named by mistake.
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\necho hi\n";
  EXPECT_EQ(file.Update([](RegistryTree&) { return true; }, &message), REGDB_E_READREGDB);
  EXPECT_EQ(ReadFile(path), "#!/bin/sh\necho hi\n");

  // Unlike a missing file, one that exists but cannot be read is an error; taking it for empty
  // would let the next Update discard it.
  const RegistryFile unreadable(dir.path().string());  // a directory
  EXPECT_EQ(unreadable.Read(tree, &message), REGDB_E_READREGDB);
}

// Update reads, changes and rewrites the whole file. If two writers started from the same
// contents, the later one would drop the other's key, so a lost key among the 90 written here
// means the updates overlapped.
TEST(RegistryFileTest, ConcurrentWritersLoseNothing) {
  TempDir dir;
  const std::string path = (dir.path() / "registry").string();
  constexpr int kThreads = 6;
  constexpr int kKeysEach = 15;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the path and
    // the failure counter are shared by reference and outlive the join below.
    writers.emplace_back([&, t] {
      RegistryFile file(path);  // each writer opens the files on its own
      for (int k = 0; k < kKeysEach; ++k) {
        const std::string key = "W" + std::to_string(t) + "\\" + std::to_string(k);
        if (file.Update([&](RegistryTree& tree) { return tree.SetValue(key, "", key); }, nullptr) !=
            S_OK)
          ++failures;
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  RegistryTree tree;
  ASSERT_EQ(RegistryFile(path).Read(tree, nullptr), S_OK);
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string key = "W" + std::to_string(t) + "\\" + std::to_string(k);
      EXPECT_EQ(tree.Value(key), key);
    }
  // Only the registry and its lock file remain: no temporary left over.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
}

// A registry kept elsewhere behind a link, or made private, stays so.
TEST(RegistryFileTest, UpdateWritesThroughLinksAndKeepsTheMode) {
  const struct {
    const char* what;
    const char* link;    // the name the writer uses, or null for the file itself
    const char* target;  // what the link holds
    mode_t mode;         // of the existing file, or 0 for none
    mode_t expected;
  } cases[] = {
      {"a private file", nullptr, nullptr, 0600, 0600},
      {"a group-readable file", nullptr, nullptr, 0640, 0640},
      {"a new file", nullptr, nullptr, 0, 0644},
      {"an absolute link", "link", "ABSOLUTE", 0600, 0600},
      {"a relative link into another directory", "link", "data/registry", 0640, 0640},
      {"a link to a link", "outer", "link", 0600, 0600},
      {"a link to a file not there yet", "link", "data/registry", 0, 0644},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / "data" / "registry";
    fs::create_directories(file.parent_path());
    if (c.mode != 0) {
      std::ofstream(file) << "; DraveltAX registry 1\n";
      // The mode is set explicitly because the one a new file gets depends on the process's umask.
      fs::permissions(file, static_cast<fs::perms>(c.mode));
    }
    std::string name = file.string();
    if (c.link != nullptr) {
      if (std::string(c.target) == "link")  // the inner link first
        fs::create_symlink("data/registry", dir.path() / "link");
      // The absolute path is known only once the temporary directory exists, so the table holds a
      // placeholder word. A relative target is resolved from the link's own directory, not from
      // the working directory.
      const std::string to = std::string(c.target) == "ABSOLUTE" ? file.string() : c.target;
      fs::create_symlink(to, dir.path() / c.link);
      name = (dir.path() / c.link).string();
    }
    std::string message;
    ASSERT_EQ(RegistryFile(name).Update([](RegistryTree& t) { return t.SetValue("K", "", "v"); },
                                        &message),
              S_OK)
        << c.what << ": " << message;
    if (c.link != nullptr) {
      // is_symlink looks at the name itself; replacing the link with a regular file, instead of
      // the file it leads to, would fail here.
      EXPECT_TRUE(fs::is_symlink(name)) << c.what;
    }
    EXPECT_NE(ReadFile(file).find("[K]"), std::string::npos) << c.what;
    // status() follows links, so this is the mode of the real file; the mask also catches stray
    // set-id and sticky bits.
    EXPECT_EQ(static_cast<mode_t>(fs::status(file).permissions()) & 07777, c.expected) << c.what;
  }
  TempDir dir;
  // Two links that point at each other never reach a file, so Update has to stop with an error
  // rather than follow them for ever.
  fs::create_symlink("b", dir.path() / "a");
  fs::create_symlink("a", dir.path() / "b");
  std::string message;
  EXPECT_EQ(RegistryFile((dir.path() / "a").string())
                .Update([](RegistryTree&) { return true; }, &message),
            REGDB_E_WRITEREGDB);
  EXPECT_NE(message.find("symbolic links"), std::string::npos) << message;
}

TEST(RegistryPathTest, VariableThenXdgThenHome) {
  const ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
  const ScopedEnv home("HOME", "/home/someone");
  {
    // The registry's own variable wins over both others and is used as it stands, with nothing
    // appended to it. The block ends this setting before the next cases.
    const ScopedEnv named(kRegistryVariable, "/tmp/elsewhere/reg");
    EXPECT_EQ(RegistryPath(), "/tmp/elsewhere/reg");
  }
  const ScopedEnv unnamed(kRegistryVariable, nullptr);
  EXPECT_EQ(RegistryPath(), "/xdg/data/draveltax/registry");
  // This second guard on the variable saves "/xdg/data" and is undone before the first one, which
  // then restores the value from outside the test.
  const ScopedEnv relative("XDG_DATA_HOME", "relative/dir");  // ignored: not absolute
  EXPECT_EQ(RegistryPath(), "/home/someone/.local/share/draveltax/registry");
}

}  // namespace
}  // namespace dax::automation
