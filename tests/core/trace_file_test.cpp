// The trace file: every byte of both directions read back exactly, the
// connections and the methods, the password never written, rotation, and
// methods that go on whatever becomes of the file.
#include "core/trace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/method_trace.h"
#include "core/trace_hooks.h"
#include "core/trace_records.h"
#include "emulator/emulator.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax::test {
namespace {

using trace::Record;
using Kind = Record::Kind;

// A damaged trace fails the test with the reader's reason, but whatever records were read are
// still returned. Callers that index into them must check the size first.
std::vector<Record> ReadRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Record> records;
  std::string error;
  EXPECT_TRUE(trace::ReadTrace(in, records, error)) << error;
  return records;
}

// Reduces a record to what is the same in every run. Times, bytes and the address with its
// changing port are left out and checked separately.
std::string Describe(const Record& r) {
  switch (r.kind) {
    case Kind::Out:
      return std::string("out ") + (r.tcp ? "tcp" : "serial");
    case Kind::In:
      return std::string("in ") + (r.tcp ? "tcp" : "serial");
    case Kind::TcpOpen:
      return "tcp open";
    case Kind::TcpClose:
      return "tcp close";
    case Kind::Call:
      return "call " + r.name;
    case Kind::Done:
      return "done " + r.name + " " + r.detail;
  }
  // The switch has no default, so a compiler can warn of a kind without a case. This return serves
  // a value that no case takes.
  return "";
}

class TraceFileTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char dir[] = "/tmp/dax-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/till.trace";
  }
  void TearDown() override {
    // The trace outlives a single TFunc, so it is switched off before its files are removed;
    // otherwise it would run on into the next test.
    DaxSetTraceFile(nullptr, 0);
    // Either file may be absent, and the failed remove is ignored. The rmdir below works only on
    // an empty directory, so a new kind of trace file must be added here too.
    for (const std::string& p : {path_, path_ + ".1"}) std::remove(p.c_str());
    ::rmdir(dir_.c_str());
    DriverTest::TearDown();
  }

  std::string dir_;
  std::string path_;
  TFunc f;
};

constexpr char16_t kPassword[] = u"Pw9z";
constexpr char16_t kNewPassword[] = u"Nx5y";

TEST_F(TraceFileTest, EveryByteBothWaysOverTcpThePasswordMasked) {
  emu::Options options;
  // The emulator must expect the same password the driver sends, or StartSeans would not return 0.
  options.password = "Pw9z";
  emu::Emulator emulator(std::move(options));
  const uint16_t port = emulator.StartTcp();
  ASSERT_EQ(DaxSetTraceFile(path_.c_str(), 0), 0);

  // Starting from -1 shows whether the method wrote its result: a value left alone cannot pass for
  // 0.
  LONG r = -1;
  ASSERT_EQ(f.OpenTCPDLL(Bstr(u"Иванова"), Bstr(kPassword), Bstr(u"127.0.0.1"), port, 0, &r), S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(f.StartSeans(&r), S_OK);
  ASSERT_EQ(r, 0);
  // The frame and its answer are copied now because the SetPassWord exchange below replaces both
  // in the driver.
  const std::string request = LastRequest(Driver());
  const std::string answer(reinterpret_cast<const char*>(Driver().AnswerBuffer.data()),
                           Driver().AnswerLength);
  ASSERT_EQ(f.SetPassWord(Bstr(kNewPassword), &r), S_OK);
  ASSERT_EQ(r, 0);
  BSTR text = nullptr;
  ASSERT_EQ(f.GetErrorMessage(&text), S_OK);
  SysFreeString(text);
  ASSERT_EQ(f.CloseDLL(&r), S_OK);
  // The trace is switched off before the file is read, so no further record can be added to it.
  DaxSetTraceFile(nullptr, 0);

  const std::vector<Record> records = ReadRecords(path_);
  std::vector<std::string> shape;
  for (const Record& rec : records) shape.push_back(Describe(rec));
  // OpenTCPDLL only stores the address: no "tcp open" stands between its call and its result. Each
  // exchange then opens and closes a connection of its own. GetErrorMessage leaves only the length
  // of its text, 18 for "Команда выполнена.".
  const std::vector<std::string> expected = {"call OpenTCPDLL",
                                             "done OpenTCPDLL hr=0x00000000 ret=0",
                                             "call StartSeans",
                                             "tcp open",
                                             "out tcp",
                                             "in tcp",
                                             "tcp close",
                                             "done StartSeans hr=0x00000000 ret=0",
                                             "call SetPassWord",
                                             "tcp open",
                                             "out tcp",
                                             "in tcp",
                                             "tcp close",
                                             "done SetPassWord hr=0x00000000 ret=0",
                                             "call GetErrorMessage",
                                             "done GetErrorMessage hr=0x00000000 chars=18",
                                             "call CloseDLL",
                                             "done CloseDLL hr=0x00000000 ret=0"};
  EXPECT_EQ(shape, expected);
  // The size must be right before records are picked by index: 3 is the connection of StartSeans,
  // 4 its request and 5 its answer.
  ASSERT_EQ(records.size(), expected.size());
  EXPECT_EQ(records[3].name, "127.0.0.1:" + std::to_string(port));

  // The request comes back byte for byte, but for the four password bytes
  // and the four checksum characters, from which their sum would follow.
  const Record& out = records[4];
  ASSERT_EQ(out.bytes.size(), request.size());
  for (size_t i = 0; i < request.size(); ++i) {
    const bool password = (i >= 1 && i <= 4) || i + 4 >= request.size();
    EXPECT_EQ(out.hidden[i], password) << i;
    // A hidden byte reads back as '*', so only the open ones can be compared with the request.
    if (!password) {
      EXPECT_EQ(out.bytes[i], request[i]) << i;
    }
  }
  EXPECT_EQ(records[5].bytes, answer);
  EXPECT_EQ(std::count(records[5].hidden.begin(), records[5].hidden.end(), true), 0);
  // Equal times are allowed, since two records can fall within the same microsecond.
  for (size_t i = 1; i < records.size(); ++i) EXPECT_GE(records[i].micros, records[i - 1].micros);

  // Neither password shows, as text or as hex, whatever record holds it.
  const std::string file = ReadFile(path_);
  // Each password is searched for as text and as the hex of its characters, because a byte record
  // shows both forms. The new password travels as a field of the SetPassWord request.
  for (const char* secret : {"Pw9z", "50 77 39 7A", "Nx5y", "4E 78 35 79"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
}

TEST_F(TraceFileTest, SerialLinkHasNoConnections) {
  emu::Emulator emulator;
  const std::string pty = emulator.StartPty();
  ASSERT_EQ(DaxSetTraceFile(path_.c_str(), 0), 0);
  LONG r = -1;
  // The pseudo-terminal's path is plain ASCII, so widening it character by character is enough.
  ASSERT_EQ(
      f.OpenDLL(Bstr(u"Иванова"), Bstr(u""), Bstr(std::u16string(pty.begin(), pty.end())), 0, &r),
      S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(f.StartSeans(&r), S_OK);
  ASSERT_EQ(r, 0);
  const std::string request = LastRequest(Driver());
  ASSERT_EQ(f.CloseDLL(&r), S_OK);
  DaxSetTraceFile(nullptr, 0);

  std::vector<std::string> shape;
  std::string sent;
  for (const Record& rec : ReadRecords(path_)) {
    if (rec.kind == Kind::Call || rec.kind == Kind::Done) continue;
    shape.push_back(Describe(rec));
    // The password is empty here, so nothing is masked and the sent bytes must equal the whole
    // request, checksum included.
    if (rec.kind == Kind::Out) sent += rec.bytes;
  }
  // Opening and closing the device leave no records of their own, and neither OpenDLL nor CloseDLL
  // sends anything. The single exchange belongs to StartSeans.
  EXPECT_EQ(shape, (std::vector<std::string>{"out serial", "in serial"}));
  EXPECT_EQ(sent, request);
}

TEST_F(TraceFileTest, RotatesAtTheLimitKeepingOneOlderFile) {
  ASSERT_EQ(DaxSetTraceFile(path_.c_str(), 4096), 0);
  // Methods that need no link still leave their call and result.
  LONG r = 0;
  // Each call leaves about 118 bytes in two lines, so 200 calls write some 23600 bytes and force
  // several rotations at 4096.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(f.GetLastDllError(&r), S_OK);
  const std::string current = ReadFile(path_), older = ReadFile(path_ + ".1");
  EXPECT_LE(current.size(), 4096u);
  // A file is put aside when the next line would not fit. The longest line here is 69 bytes, so
  // the older file cannot stop short of about 4027.
  EXPECT_GT(older.size(), 4000u);
  EXPECT_LE(older.size(), 4096u);
  for (const std::string* file : {&current, &older})
    EXPECT_EQ(file->rfind("# DraveltAX trace 1\n", 0), 0u) << "every file says what it is";
  EXPECT_NE(older.find("done GetLastDllError hr=0x00000000 ret=0\n"), std::string::npos);
  // However many rotations took place, there is no second older file.
  EXPECT_EQ(::access((path_ + ".2").c_str(), F_OK), -1);

  // Whole lines only: each file reads back.
  for (const std::string& p : {path_, path_ + ".1"}) ReadRecords(p);
}

TEST_F(TraceFileTest, MethodsGoOnWhateverBecomesOfTheFile) {
  // The failure to open comes back as an errno value, and tracing stays off.
  EXPECT_EQ(DaxSetTraceFile((dir_ + "/no/such/dir/t").c_str(), 0), ENOENT);
  EXPECT_FALSE(trace::FileActive());

  // A full disk: the file opens, no line can be written.
  ASSERT_EQ(DaxSetTraceFile("/dev/full", 0), 0);
  LONG r = -1;
  EXPECT_EQ(f.CloseDLL(&r), S_OK);
  // 177 is CloseDLL's own answer when no link is open. The failed trace writes must not replace
  // it.
  EXPECT_EQ(r, 177);
  BSTR text = nullptr;
  EXPECT_EQ(f.GetErrorMessage(&text), S_OK);
  EXPECT_GT(SysStringLen(text), 0u);
  SysFreeString(text);

  // The directory taken away under an open file, then a rotation into it.
  const std::string sub = dir_ + "/gone";
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  const std::string inner = sub + "/t";
  // The small limit matters: an unlinked file can still be written through its open descriptor, so
  // the trouble starts only when the rotation needs the directory.
  ASSERT_EQ(DaxSetTraceFile(inner.c_str(), 4096), 0);
  ASSERT_EQ(std::remove(inner.c_str()), 0);
  ASSERT_EQ(::rmdir(sub.c_str()), 0);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(f.GetLastDllError(&r), S_OK);
    // The last error is still the 177 from CloseDLL above; neither the calls nor the failed
    // rotation may change it.
    ASSERT_EQ(r, 177);
  }
  DaxSetTraceFile(nullptr, 0);
  EXPECT_FALSE(trace::FileActive());
}

// In these cases the name is what stands before the first parenthesis, without return type,
// namespace or class. Using the first one makes a lambda inside a method report that method. A
// string without parentheses comes back whole.
TEST(TraceFileNames, MethodNameFromTheCompilersName) {
  const struct {
    const char* function;
    const char* name;
  } cases[] = {
      {"virtual HRESULT dax::TFunc::XReport(LONG*)", "XReport"},
      {"HRESULT __stdcall dax::TFunc::GetFldStr(LONG, BSTR*)", "GetFldStr"},
      {"dax::TFunc::AddPosField1(LONG, ...)::<lambda()>", "AddPosField1"},
      {"_SetArt(int)", "_SetArt"},
      {"no parentheses", "no parentheses"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace::MethodName(c.function), c.name) << c.function;
}

TEST(TraceRecords, ReadBackAndRefusedLines) {
  std::istringstream good(
      "# DraveltAX trace 1\n"
      "\n"
      "2026-12-23T20:01:02.000001Z out tcp 02 ** 31 | <STX>*1\n"
      "2026-12-23T20:01:02.500000Z in serial 15 | <NAK>\r\n"
      "2026-12-23T20:01:03.000000Z tcp open 127.0.0.1:4000\n"
      "2026-12-23T20:01:03.000000Z done XReport hr=0x00000000 ret=7\n");
  std::vector<Record> records;
  std::string error;
  ASSERT_TRUE(trace::ReadTrace(good, records, error)) << error;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].bytes, std::string("\x02*1"));
  // The "**" pair becomes a '*' byte marked as hidden, so the byte keeps its place in the frame.
  EXPECT_EQ(records[0].hidden, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(records[0].line, 3);
  // The times are .000001 and .500000 of the same second: 500000 - 1 = 499999 microseconds.
  EXPECT_EQ(records[1].micros - records[0].micros, 499999);
  EXPECT_FALSE(records[1].tcp);
  EXPECT_EQ(records[2].name, "127.0.0.1:4000");
  EXPECT_EQ(records[3].detail, "hr=0x00000000 ret=7");

  int64_t micros = 0;
  ASSERT_TRUE(trace::ParseStamp("1970-01-02T00:00:01.000002Z", micros));
  // One day and one second after the epoch is 86401 seconds, with 2 microseconds added.
  EXPECT_EQ(micros, 86401000002);

  // Each line has one fault: in the stamp, the link name, the bytes or the record's own word. The
  // last byte case lacks the space between two pairs.
  for (const char* bad : {
           "2026-12-23 20:01:02.000001Z out tcp 02",  // no T
           "2026-13-23T20:01:02.000001Z out tcp 02",  // month 13
           "2026-12-23T20:01:02.000001Z out usb 02",
           "2026-12-23T20:01:02.000001Z out tcp",
           "2026-12-23T20:01:02.000001Z out tcp 0",
           "2026-12-23T20:01:02.000001Z out tcp 0G",
           "2026-12-23T20:01:02.000001Z out tcp 021C",
           "2026-12-23T20:01:02.000001Z sideways",
           "2026-12-23T20:01:02.000001Z tcp opened",
           "2026-12-23T20:01:02.000001Z call",
       }) {
    std::istringstream in(std::string("# DraveltAX trace 1\n") + bad + "\n");
    std::vector<Record> none;
    error.clear();
    EXPECT_FALSE(trace::ReadTrace(in, none, error)) << bad;
    EXPECT_EQ(error, "line 2 is no trace record") << bad;
  }
}

}  // namespace
}  // namespace dax::test
