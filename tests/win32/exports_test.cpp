// The C API outside IFunc, as a client finds it in DraveltAX.dll: by name,
// undecorated, on both kinds of Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/trace.h"
#include "core/trace_file.h"
#include "link/tcp_timeouts.h"

namespace {

// The library as a client loads it, apart from the copy linked into this
// program.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryW(L"DraveltAX.dll");
    ASSERT_NE(library_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
  }

  template <typename Function>
  Function* Find(const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
  }

 private:
  HMODULE library_ = nullptr;
};

TEST_F(ExportsTest, EveryFunctionIsThereByItsName) {
  EXPECT_NE(Find<decltype(DaxSetTraceSink)>("DaxSetTraceSink"), nullptr);
  EXPECT_NE(Find<decltype(DaxSetTraceFile)>("DaxSetTraceFile"), nullptr);
  EXPECT_NE(Find<decltype(DaxSetTcpTimeouts)>("DaxSetTcpTimeouts"), nullptr);
  EXPECT_NE(Find<decltype(DaxGetTcpTimeouts)>("DaxGetTcpTimeouts"), nullptr);
}

TEST_F(ExportsTest, TcpTimeoutsSetThroughTheLibraryReadBack) {
  auto* set = Find<decltype(DaxSetTcpTimeouts)>("DaxSetTcpTimeouts");
  auto* get = Find<decltype(DaxGetTcpTimeouts)>("DaxGetTcpTimeouts");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(set(1234, 5678), 0);
  int connect_ms = 0;
  int answer_ms = 0;
  get(&connect_ms, &answer_ms);
  EXPECT_EQ(connect_ms, 1234);
  EXPECT_EQ(answer_ms, 5678);
  EXPECT_EQ(set(0, 100), 87);
  get(&connect_ms, nullptr);
  EXPECT_EQ(connect_ms, 1234);
  EXPECT_EQ(set(DAX_TCP_CONNECT_TIMEOUT_DEFAULT_MS, DAX_TCP_ANSWER_TIMEOUT_DEFAULT_MS), 0);
}

}  // namespace
