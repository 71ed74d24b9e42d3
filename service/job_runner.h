// Runs one job on its register so that it prints at most once, and ends it
// done, failed (certainly not printed) or, only when the register cannot
// tell, uncertain. See service/README.md for why each fault case is safe.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "journal.h"
#include "register_session.h"

namespace dax::service {

class JobRunner {
 public:
  // status is called with the register's counters whenever they are read,
  // or with nothing when the register does not answer.
  using StatusSink = std::function<void(const std::optional<Counters>&)>;
  JobRunner(RegisterSession& session, StatusSink status);

  // Runs a queued job, or resumes one a previous worker left running, and
  // journals its end.
  void Run(const JobRecord& job);

  // Ends a free-text document the register may still be in.
  void EndFreeText();

  // A job an earlier worker started elapsed ago: its deadline runs from then.
  void TakeOver(int64_t job, std::chrono::milliseconds elapsed);

 private:
  struct Ctx;
  // A step of a plan: an IFunc method and its arguments, as journaled.
  struct Step {
    std::string method;
    nlohmann::json args;
  };
  enum class Outcome { Printed, NotPrinted, Unknown };

  void RunReceipt(Ctx& ctx);
  void RunDocument(Ctx& ctx);
  void RunText(Ctx& ctx);
  void RunCalls(Ctx& ctx);

  // After a lost answer: did the step reach the register? 1 yes, 0 no, -1 unknown.
  int AskLastAnswer(Ctx& ctx, StepOutcome& step);
  // Sends a step, and again while the register shows it never arrived and
  // the deadline allows; nothing when whether it arrived is unknown.
  std::optional<StepOutcome> SendUntilKnown(Ctx& ctx, const Step& step);
  // One step, journaled, through the by-name call.
  StepOutcome Send(Ctx& ctx, const Step& step);
  std::optional<service::Counters> ReadNow(Ctx& ctx);
  // Cancels the open receipt; true once the register shows none open.
  bool CancelOpenReceipt(Ctx& ctx);
  // What the counters say about the receipt of the current attempt, where
  // the register's profile lets them say it; close_sent: a close went out.
  Outcome ReceiptByCounters(Ctx& ctx, bool close_sent);
  // What the counters say about a one-document job of the current attempt.
  Outcome DocumentByCounters(Ctx& ctx);
  // Takes the counters before an attempt, cancelling a receipt left open.
  bool BeginAttempt(Ctx& ctx);

  // The error of a job out of time, with the link's own error when the
  // register stopped answering.
  nlohmann::json TimeUp(Ctx& ctx, const std::string& message);

  // The self-check: what the register confirmed against what its profile
  // predicts. A contradiction drops the profile at once.
  void CheckReceiptBit(const StepOutcome& step, bool open, const char* after);
  // The numbers the next reading must show after a confirmed end.
  void Expect(Ctx& ctx, bool receipt);
  void Verify(const Counters& c);

  void Finish(Ctx& ctx, JobState state, const nlohmann::json& result, const nlohmann::json& error);

  RegisterSession& session_;
  StatusSink status_;
  bool free_text_maybe_open_ = false;
  int64_t taken_over_ = 0;
  std::chrono::steady_clock::time_point taken_over_started_;
  // A receipt may be open that no state bit can show: cancelled before the
  // next attempt. A new worker knows nothing of what the last one left.
  bool receipt_maybe_open_ = true;
  Reading expected_;
};

}  // namespace dax::service
