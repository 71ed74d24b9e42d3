// A recorded register played back to the driver: the same results as when it
// was recorded, whatever faults the register had, and each divergence of a
// changed till reported with both requests side by side.
#include "emulator/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/trace_file.h"
#include "emulator/emulator.h"
#include "support/device_requests.h"

namespace dax::test {
namespace {

// What a day's calls returned: each result, then LastError after it.
using Results = std::vector<LONG>;
using Day = std::function<void(TFunc&, Results&)>;

// r by reference: read once the call has run.
void Call(Results& results, HRESULT hr, const LONG& r) {
  EXPECT_EQ(hr, S_OK);
  results.push_back(r);
  results.push_back(Driver().LastError);
}

void ShortDay(TFunc& f, Results& out) {
  LONG r = -1;
  Call(out, f.StartSeans(&r), r);
  Call(out, f.ShiftOpen(Bstr(u"Смена"), &r), r);
  Call(out, f.ToCash(10000, &r), r);
  Call(out, f.XReport(&r), r);
  Call(out, f.GetNumbers(&r), r);
}

class ReplayTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    char name[] = "/tmp/dax-replay-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    trace_ = name;
  }
  void TearDown() override {
    DaxSetTraceFile(nullptr, 0);
    std::remove(trace_.c_str());
    DriverTest::TearDown();
  }

  // Runs the day against a port, the link opened with the given password.
  // The register at a TCP port, or (serial_) on a pseudo-terminal.
  struct Where {
    uint16_t port = 0;
    std::string pty;
  };

  Results RunDay(const Where& where, const Day& day, std::u16string_view password, bool replaying) {
    ResetDriver();
    // Silent registers are waited for briefly, so that a day with them stays short.
    Driver().TcpReceiveTimeoutMs = 300;
    if (replaying) {
      // Another start for the packet identifiers and another clock: neither
      // may make a request differ.
      Driver().PacketId = '6';
      Driver().Clock = [] { return platform::LocalTime{1999, 2, 3, 4, 5, 6}; };
    }
    TFunc f;
    LONG r = -1;
    if (serial_) {
      const std::u16string pty(where.pty.begin(), where.pty.end());
      EXPECT_EQ(f.OpenDLL(Bstr(u"Иванова"), Bstr(password), Bstr(pty), 0, &r), S_OK);
    } else {
      EXPECT_EQ(
          f.OpenTCPDLL(Bstr(u"Иванова"), Bstr(password), Bstr(u"127.0.0.1"), where.port, 0, &r),
          S_OK);
    }
    Results results;
    day(f, results);
    f.CloseDLL(&r);
    return results;
  }

  Results Record(emu::Options options, const Day& day, std::u16string_view password = u"") {
    emu::Emulator emulator(std::move(options));
    Where where;
    if (serial_)
      where.pty = emulator.StartPty();
    else
      where.port = emulator.StartTcp();
    std::remove(trace_.c_str());  // a trace file is appended to
    EXPECT_EQ(DaxSetTraceFile(trace_.c_str(), 0), 0);
    Results results = RunDay(where, day, password, false);
    DaxSetTraceFile(nullptr, 0);
    return results;
  }

  struct Played {
    Results results;
    std::vector<std::string> reports;
    std::string summary;
  };

  Played Replay(bool faults, const Day& day, std::u16string_view password = u"") {
    Played played;
    std::string error;
    auto session = emu::ReplaySession::Load(
        trace_, emu::ReplayOptions{faults},
        [&](std::string_view report) { played.reports.emplace_back(report); }, error);
    EXPECT_NE(session, nullptr) << error;
    if (!session) return played;
    Where where;
    if (serial_)
      where.pty = session->StartPty();
    else
      where.port = session->StartTcp("127.0.0.1", 0);
    played.results = RunDay(where, day, password, true);
    played.summary = session->Stop();
    return played;
  }

  std::string trace_;
  bool serial_ = false;
};

TEST_F(ReplayTest, TheDriverMeetsTheRecordedFaultsAgain) {
  const struct {
    const char* fault;
    bool fails;
  } cases[] = {
      {"corrupt@30", false},        {"corrupt=always@30", true}, {"status4@30", false},
      {"status34=always@32", true}, {"silent@30", false},        {"silent=always@30", true},
      {"lose@32", false},           {"hangup@30", false},        {"hangup=always@30", true},
      {"noend@30", false},          {"garbage@30", false},       {"late@30", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    emu::Options options;
    // Late by more than the driver waits: an answer that comes too late.
    options.faults.push_back(*emu::ParseFault(c.fault, 500));
    const Results recorded = Record(std::move(options), ShortDay);
    const Played played = Replay(true, ShortDay);
    // The faults that never let go make a call fail: the replay meets that too.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), 160) > 0, c.fails);
    EXPECT_EQ(played.results, recorded);
    EXPECT_TRUE(played.reports.empty()) << played.reports.front();
    EXPECT_EQ(played.summary, "replay: 0 divergence(s), 0 recorded step(s) not played");
  }
}

// On the serial line a broken answer is asked for again with NAK, which the
// replay plays too, and a status 4 or 34 answer makes the driver resend.
TEST_F(ReplayTest, OverTheSerialLineToo) {
  serial_ = true;
  const Results clean = Record({}, ShortDay);
  // A fault that never lets go left no good answer to play: without the
  // faults the driver meets the same failure.
  const struct {
    const char* fault;
    bool always;
  } cases[] = {{"corrupt@30", false},
               {"corrupt=always@30", true},
               {"status34@32", false},
               {"garbage@30", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    emu::Options options;
    options.faults.push_back(*emu::ParseFault(c.fault, 0));
    const Results recorded = Record(std::move(options), ShortDay);
    for (const bool faults : {true, false}) {
      const Played played = Replay(faults, ShortDay);
      EXPECT_EQ(played.results, faults || c.always ? recorded : clean) << faults;
      EXPECT_TRUE(played.reports.empty()) << played.reports.front();
      EXPECT_EQ(played.summary, "replay: 0 divergence(s), 0 recorded step(s) not played");
    }
  }
}

TEST_F(ReplayTest, WithoutFaultsEachRequestGetsItsGoodAnswerAtOnce) {
  const Results clean = Record({}, ShortDay);
  for (const char* fault : {"corrupt@30", "status4@32", "hangup@30", "garbage@30"}) {
    SCOPED_TRACE(fault);
    emu::Options options;
    options.faults.push_back(*emu::ParseFault(fault, 0));
    Record(std::move(options), ShortDay);
    const Played played = Replay(false, ShortDay);
    EXPECT_EQ(played.results, clean);
    EXPECT_TRUE(played.reports.empty()) << played.reports.front();
    EXPECT_EQ(played.summary, "replay: 0 divergence(s), 0 recorded step(s) not played");
  }
}

TEST_F(ReplayTest, ChangedTillsAreReportedSideBySide) {
  const Results recorded = Record({}, ShortDay);
  ASSERT_EQ(recorded.size(), 10u);
  // The recorded steps: StartSeans, ShiftOpen, ToCash and the drawer pulse
  // after it, XReport, GetNumbers.

  // Another sum: the recorded answer is still played, and the field shown.
  Played played = Replay(false, [](TFunc& f, Results& out) {
    LONG r = -1;
    Call(out, f.StartSeans(&r), r);
    Call(out, f.ShiftOpen(Bstr(u"Смена"), &r), r);
    Call(out, f.ToCash(20000, &r), r);
    Call(out, f.XReport(&r), r);
    Call(out, f.GetNumbers(&r), r);
  });
  EXPECT_EQ(played.results, recorded);
  ASSERT_EQ(played.reports.size(), 1u);
  const std::string& report = played.reports[0];
  EXPECT_NE(report.find("step 3: the request differs from the recorded one (trace line "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("100.00"), std::string::npos) << report;
  EXPECT_NE(report.find("| 200.00   <- differs"), std::string::npos) << report;
  EXPECT_NE(report.find("| 030299\n"), std::string::npos) << "the stamp is no difference";

  // A call the till did not make then, and one it no longer makes.
  played = Replay(false, [](TFunc& f, Results& out) {
    LONG r = -1;
    Call(out, f.StartSeans(&r), r);
    Call(out, f.GetSerialNum(&r), r);
    Call(out, f.ShiftOpen(Bstr(u"Смена"), &r), r);
    Call(out, f.XReport(&r), r);
  });
  EXPECT_EQ(played.results,
            (Results{0, 0, emu::kUnrecordedStatus, emu::kUnrecordedStatus, 0, 0, 0, 0}));
  ASSERT_EQ(played.reports.size(), 2u);
  EXPECT_NE(played.reports[0].find("step 2: a request the trace never had"), std::string::npos)
      << played.reports[0];
  EXPECT_NE(played.reports[0].find("| 96   <- differs"), std::string::npos) << played.reports[0];
  EXPECT_NE(played.reports[1].find("step 3: 2 recorded step(s) passed over"), std::string::npos)
      << played.reports[1];
  EXPECT_EQ(played.summary, "replay: 2 divergence(s), 1 recorded step(s) not played");
}

TEST_F(ReplayTest, ReportsNeverShowThePassword) {
  const Day day = [](TFunc& f, Results& out) {
    LONG r = -1;
    Call(out, f.StartSeans(&r), r);
    Call(out, f.SetPassWord(Bstr(u"Nx5y"), &r), r);
  };
  emu::Options options;
  options.password = "Pw9z";
  Record(std::move(options), day, u"Pw9z");
  // Other passwords in play: the requests still match, as the password is
  // not part of them.
  Played played = Replay(
      false,
      [](TFunc& f, Results& out) {
        LONG r = -1;
        Call(out, f.StartSeans(&r), r);
        Call(out, f.SetPassWord(Bstr(u"Qm3k"), &r), r);
        Call(out, f.XReport(&r), r);
      },
      u"Jv8w");
  EXPECT_EQ(played.results, (Results{0, 0, 0, 0, emu::kUnrecordedStatus, emu::kUnrecordedStatus}));
  ASSERT_EQ(played.reports.size(), 1u);
  for (const char* secret : {"Pw9z", "Nx5y", "Qm3k", "Jv8w"})
    EXPECT_EQ(played.reports[0].find(secret), std::string::npos) << secret;
}

TEST_F(ReplayTest, ATraceThatCannotBeReadIsRefused) {
  std::string error;
  EXPECT_EQ(emu::ReplaySession::Load("/nonexistent/trace", {}, nullptr, error), nullptr);
  EXPECT_EQ(error, "cannot open /nonexistent/trace");
  std::FILE* f = std::fopen(trace_.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# DraveltAX trace 1\n2026-12-23T20:01:02.000001Z out tcp 02 1C 3\n", f);
  std::fclose(f);
  EXPECT_EQ(emu::ReplaySession::Load(trace_, {}, nullptr, error), nullptr);
  EXPECT_EQ(error, trace_ + ": line 2 is no trace record");
}

}  // namespace
}  // namespace dax::test
