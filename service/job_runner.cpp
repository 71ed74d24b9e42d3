#include "job_runner.h"

#include <cstdio>

#include "core/result_codes.h"
#include "method_table.h"
#include "platform/system_error_codes.h"
#include "routes.h"

namespace dax::service {

using nlohmann::json;

namespace {

json Money(const json& fields, int number) {
  auto v = ParseMoney(FieldAt(fields, number));
  return v ? json(*v) : json(nullptr);
}

bool Carried(const StepRecord& s) {
  return (s.state == StepState::Answered || s.state == StepState::Resolved) && s.ret == 0;
}

json ErrorJson(const std::string& code, const std::string& message) {
  return {{"code", code}, {"message", message}};
}

json RegisterError(int ret) {
  return {{"code", ret}, {"message", RegisterSession::Message(ret)}};
}

}  // namespace

struct JobRunner::Ctx {
  JobRecord job;
  int attempt = 0;
  Clock::time_point deadline;
  std::optional<service::Counters> before;
  std::vector<StepRecord> Steps(Journal& journal) const {
    std::vector<StepRecord> all = journal.Steps(job.id), mine;
    for (StepRecord& s : all)
      if (s.attempt == attempt) mine.push_back(std::move(s));
    return mine;
  }
};

JobRunner::JobRunner(RegisterSession& session, StatusSink status)
    : session_(session), status_(std::move(status)) {}

json JobRunner::TimeUp(Ctx& ctx, const std::string& message) {
  json error = ErrorJson("deadline", message);
  // When the last step went unanswered, what the link says is why.
  const std::vector<StepRecord> steps = ctx.Steps(session_.journal());
  if (!steps.empty() && steps.back().state == StepState::Lost) {
    // Over TCP a fresh connection says refused or timed out; a serial link's
    // own code (a read time-out, a device gone) is the lost step's.
    const uint32_t link =
        session_.config().tcp ? session_.LinkError() : static_cast<uint32_t>(steps.back().ret);
    if (link != 0)
      error["link_error"] = {{"code", link},
                             {"message", RegisterSession::Message(static_cast<int>(link))}};
  }
  return error;
}

void JobRunner::Finish(Ctx& ctx, JobState state, const json& result, const json& error) {
  session_.journal().SetState(ctx.job.id, state, result, error);
}

std::optional<Counters> JobRunner::ReadNow(Ctx& ctx) {
  auto c = session_.ReadCounters(ctx.job.id, ctx.attempt, ctx.deadline);
  if (c) Verify(*c);
  if (status_) status_(c);
  return c;
}

int JobRunner::AskLastAnswer(Ctx& ctx, StepOutcome& step) {
  TFunc& f = session_.func();
  Journal& journal = session_.journal();
  const int64_t seq =
      journal.StepSent(ctx.job.id, ctx.attempt, "GetLastAnswer", json::array(), SentRow::Deferred);
  LONG seen = -1, error = 0;
  f.GetLastAnswer(&seen);
  f.GetLastDllError(&error);
  const json fields = seen == 1 ? session_.AnswerFields() : json(nullptr);
  journal.StepDone(ctx.job.id, seq, StepState::Answered, seen, RegisterSession::Message(error),
                   fields);
  if (seen == 1) {
    // The repeated answer is the step's own: journal it as the step's answer.
    step.ret = 0;
    step.lost = false;
    step.fields = fields;
    step.message = RegisterSession::Message(0);
    journal.StepDone(ctx.job.id, step.seq, StepState::Resolved, 0, step.message, fields);
  }
  return seen;
}

StepOutcome JobRunner::Send(Ctx& ctx, const Step& step) {
  return session_.Step(ctx.job.id, ctx.attempt, step.method, step.args, [&]() -> LONG {
    const MethodSpec* method = FindMethod(step.method);
    if (method == nullptr) return 0;  // every plan names methods of the list
    const CallOutcome outcome = CallMethod(session_.func(), *method, step.args);
    return outcome.value.is_number_integer() ? outcome.value.get<LONG>() : 0;
  });
}

std::optional<StepOutcome> JobRunner::SendUntilKnown(Ctx& ctx, const Step& step) {
  for (;;) {
    StepOutcome r = Send(ctx, step);
    if (!r.lost) return r;
    const int seen = AskLastAnswer(ctx, r);
    if (seen == 1) return r;
    // Seen not at all: it never reached the register, send it again.
    if (seen != 0 || Clock::now() >= ctx.deadline) return std::nullopt;
  }
}

bool JobRunner::CancelOpenReceipt(Ctx& ctx) {
  for (;;) {
    StepOutcome r = Send(ctx, {"CancelReceipt", json::array()});
    int seen = r.lost ? AskLastAnswer(ctx, r) : 1;
    if (seen == 1) {
      // Carried out, or refused with the register's "no receipt open": none
      // is open now. Where no bit can show an open receipt, any refusal of
      // the register's own says so: a receipt left open would refuse the
      // next StartReceipt, and the job would end certainly not printed.
      const bool bit_known = session_.profile().receipt_open_bit.has_value();
      const bool none_open = r.ret == 0 || r.ret == result::kBadDocumentState ||
                             (!bit_known && r.ret > 0 && r.ret <= 69);
      if (r.ret == 0) CheckReceiptBit(r, false, "CancelReceipt");
      if (none_open) receipt_maybe_open_ = false;
      return none_open;
    }
    if (seen == -1) {
      // A register that shows no receipt open has cancelled it; without a
      // bit that says so, the cancel goes again: a second one is refused.
      if (const auto c = ReadNow(ctx)) {
        const std::optional<bool> open = Read(session_.profile(), *c).receipt_open;
        if (open && !*open) {
          receipt_maybe_open_ = false;
          return true;
        }
      }
    }
    if (Clock::now() >= ctx.deadline) return false;
  }
}

bool JobRunner::BeginAttempt(Ctx& ctx) {
  if (Clock::now() >= ctx.deadline) return false;
  ++ctx.attempt;
  ctx.before.reset();
  Journal& journal = session_.journal();
  // No counters yet: whatever this attempt sends before they are journaled
  // is a read or a cancel, so a restart here knows nothing printed.
  journal.StartAttempt(ctx.job.id, ctx.attempt, nullptr);
  if (free_text_maybe_open_) EndFreeText();
  auto c = ReadNow(ctx);
  if (!c) return false;
  // A receipt an earlier attempt or worker may have left open is cancelled
  // first: where a bit shows it, only when it is open.
  const std::optional<bool> open = Read(session_.profile(), *c).receipt_open;
  if (open.value_or(receipt_maybe_open_)) {
    if (!CancelOpenReceipt(ctx)) return false;
    c = ReadNow(ctx);
    if (!c || Read(session_.profile(), *c).receipt_open.value_or(false)) return false;
  }
  receipt_maybe_open_ = false;
  ctx.before = c;
  journal.StartAttempt(ctx.job.id, ctx.attempt, c->ToJson());
  return true;
}

JobRunner::Outcome JobRunner::ReceiptByCounters(Ctx& ctx, bool close_sent) {
  if (!ctx.before) return Outcome::NotPrinted;
  const RegisterProfile& p = session_.profile();
  // Numbers that mean nothing known: only a close that never went out decides.
  if (!p.DecidesReceipts()) return close_sent ? Outcome::Unknown : Outcome::NotPrinted;
  const auto c = ReadNow(ctx);
  if (!c) return Outcome::Unknown;
  const Reading now = Read(p, *c), was = Read(p, *ctx.before);
  const int moved = (*now.receipt - *was.receipt + 65536) % 65536;
  // Ended, and the number moved as either end would move it: whichever of
  // close and cancel went last ended it, since each is sent only after the
  // one before it resolved.
  auto by_last_end = [&] {
    std::string last;
    for (const StepRecord& s : ctx.Steps(session_.journal()))
      if (s.method == "CloseReceipt" || s.method == "CancelReceipt") last = s.method;
    return last == "CloseReceipt"    ? Outcome::Printed
           : last == "CancelReceipt" ? Outcome::NotPrinted
                                     : Outcome::Unknown;
  };
  // A receipt seen open must show the number its profile says an open one has.
  if (now.receipt_open && *now.receipt_open &&
      moved != (p.receipt_moves == Moves::AtStart ? 1 : 0)) {
    session_.Contradicted("an open receipt had moved its number by " + std::to_string(moved));
    return close_sent ? Outcome::Unknown : Outcome::NotPrinted;
  }
  if (p.receipt_moves == Moves::AtStart) {
    if (moved == 0) return Outcome::NotPrinted;  // it never began
    if (moved != 1 || !now.receipt_open) return Outcome::Unknown;
    if (*now.receipt_open) {
      // Open, so not closed: cancel it now, or the next attempt does.
      CancelOpenReceipt(ctx);
      return Outcome::NotPrinted;
    }
    if (!close_sent) return Outcome::Unknown;  // moved by someone else
    return *p.cancel_moves_receipt ? by_last_end() : Outcome::Printed;
  }
  // Counted at its close: unmoved, it did not close.
  if (moved == 0) {
    if (now.receipt_open.value_or(true)) CancelOpenReceipt(ctx);
    return Outcome::NotPrinted;
  }
  if (moved != 1 || !close_sent) return Outcome::Unknown;
  return *p.cancel_moves_receipt ? by_last_end() : Outcome::Printed;
}

JobRunner::Outcome JobRunner::DocumentByCounters(Ctx& ctx) {
  if (!ctx.before) return Outcome::NotPrinted;
  const RegisterProfile& p = session_.profile();
  if (!p.DecidesDocument(ctx.job.kind)) return Outcome::Unknown;
  const auto c = ReadNow(ctx);
  if (!c) return Outcome::Unknown;
  const int moved = (*Read(p, *c).document - *Read(p, *ctx.before).document + 65536) % 65536;
  if (moved == 0) return Outcome::NotPrinted;
  if (moved == 1) return Outcome::Printed;
  return Outcome::Unknown;
}

void JobRunner::CheckReceiptBit(const StepOutcome& step, bool open, const char* after) {
  const int state = ParseWord(FieldAt(step.fields, answer::kStateField));
  if (state < 0) return;
  const RegisterProfile& p = session_.profile();
  const std::optional<bool> shown = ReceiptOpen(p, state);
  if (shown && *shown != open)
    return session_.Contradicted(std::string("after ") + after + " its receipt-open bit was " +
                                 (*shown ? "set" : "clear"));
  // A receipt begins only in an open shift.
  if (open && p.shift_open_bit && (state & *p.shift_open_bit) == 0)
    session_.Contradicted(std::string("after ") + after + " its shift-open bit was clear");
}

void JobRunner::Expect(Ctx& ctx, bool receipt) {
  const RegisterProfile& p = session_.profile();
  if (!ctx.before) return;
  const Reading was = Read(p, *ctx.before);
  expected_ = {};
  if (receipt && p.DecidesReceipts()) expected_.receipt = (*was.receipt + 1) % 65536;
  if (!receipt && p.DecidesDocument(ctx.job.kind)) expected_.document = (*was.document + 1) % 65536;
}

void JobRunner::Verify(const Counters& c) {
  const Reading now = Read(session_.profile(), c);
  std::string why;
  // Behind what the profile predicts is a contradiction: nothing takes a
  // print back. Ahead, someone else used the register meanwhile.
  auto check = [&](const std::optional<int>& seen, const std::optional<int>& expected,
                   const char* what) {
    if (!seen || !expected || *seen == *expected) return;
    if ((*seen - *expected + 65536) % 65536 < 32768) {
      std::fprintf(stderr,
                   "daxd worker %s: the %s number is %d, ahead of %d: the register was "
                   "used outside daxd\n",
                   session_.config().name.c_str(), what, *seen, *expected);
      return;
    }
    why = std::string("after a confirmed end its ") + what + " number was " +
          std::to_string(*seen) + ", not " + std::to_string(*expected);
  };
  check(now.receipt, expected_.receipt, "receipt");
  check(now.document, expected_.document, "document");
  expected_ = {};
  if (!why.empty()) session_.Contradicted(why);
}

void JobRunner::EndFreeText() {
  TFunc& f = session_.func();
  LONG ret = 0;
  BSTR mark = session_.Text("\x1b\x1b");
  f.DllComWrite(mark, 2, &ret);
  free_text_maybe_open_ = false;
}

void JobRunner::TakeOver(int64_t job, std::chrono::milliseconds elapsed) {
  taken_over_ = job;
  taken_over_started_ = Clock::now() - elapsed;
}

void JobRunner::Run(const JobRecord& job) {
  Ctx ctx;
  ctx.job = job;
  const auto deadline = std::chrono::milliseconds(session_.config().job_deadline_ms);
  ctx.deadline = Clock::now() + deadline;
  // Kills, however many, do not lend a job a new deadline.
  if (job.id == taken_over_) ctx.deadline = std::min(ctx.deadline, taken_over_started_ + deadline);
  const JobKind* kind = FindJobKind(job.kind);
  if (kind == nullptr)
    return Finish(ctx, kFailed, nullptr, ErrorJson("unknown_kind", "no such kind of job"));
  if (kind->runner == Runner::Calls) {
    if (job.state == kRunning) {
      // A technician's batch is not resumed: its calls report what they did.
      Finish(ctx, kFailed, nullptr,
             ErrorJson("interrupted", "the service stopped during the calls; see the steps"));
      return;
    }
    RunCalls(ctx);
    return;
  }
  if (job.state == kRunning && job.attempt > 0) {
    ctx.attempt = job.attempt;
    if (!job.before.is_null()) ctx.before = Counters::FromJson(job.before);
  }
  switch (kind->runner) {
    case Runner::Receipt:
      return RunReceipt(ctx);
    case Runner::Text:
      return RunText(ctx);
    case Runner::Document:
    case Runner::Calls:
      return RunDocument(ctx);
  }
}

void JobRunner::RunReceipt(Ctx& ctx) {
  const json& p = ctx.job.plan;

  auto finish_printed = [&] {
    json result = {
        {"number", nullptr}, {"document", nullptr}, {"total", nullptr}, {"change", nullptr}};
    for (const StepRecord& s : ctx.Steps(session_.journal())) {
      if (!Carried(s)) continue;
      if (s.method == "StartReceipt") {
        const int doc = ParseWord(FieldAt(s.fields, answer::kFirstCommandField));
        if (doc >= 0) result["document"] = doc;
      } else if (s.method == "TotalReceipt") {
        result["total"] = Money(s.fields, answer::kFirstCommandField);
      } else if (s.method == "TenderReceipt") {
        result["change"] = Money(s.fields, answer::kFirstCommandField + 1);
      }
    }
    const RegisterProfile& profile = session_.profile();
    if (ctx.before && profile.DecidesReceipts())
      result["number"] = (*Read(profile, *ctx.before).receipt + 1) % 65536;
    Finish(ctx, kDone, result, nullptr);
  };
  auto close_sent = [&] {
    for (const StepRecord& s : ctx.Steps(session_.journal()))
      if (s.method == "CloseReceipt") return true;
    return false;
  };
  auto uncertain = [&] {
    Finish(ctx, kUncertain, nullptr,
           ErrorJson("uncertain",
                     "the register did not answer after the receipt was closed: check its tape "
                     "and resolve the job"));
  };

  if (ctx.attempt > 0) {  // a previous worker left this job running
    receipt_maybe_open_ = true;
    const bool closing = close_sent();
    const Outcome o = ReceiptByCounters(ctx, closing);
    if (o == Outcome::Printed) return finish_printed();
    if (o == Outcome::Unknown && closing) return uncertain();
  }

  while (BeginAttempt(ctx)) {
    std::vector<Step> plan;
    plan.push_back({"StartReceipt", {p["doc_type"], p["copies"], "", "", ""}});
    for (const json& item : p["items"])
      plan.push_back({"ItemReceipt",
                      {item["name"], item["code"], item["unit"], item["section"], item["price"],
                       item["quantity"], item["type"]}});
    if (p.contains("commission")) {
      const json& c = p["commission"];
      plan.push_back({"ComissionReceipt", {c["kind"], c["percent"], c["sum"]}});
    }
    plan.push_back({"TotalReceipt", json::array()});
    for (const json& pay : p["payments"])
      plan.push_back({"TenderReceipt", {pay["type"], pay["amount"], pay["card"]}});
    plan.push_back({"CloseReceipt", json::array()});

    for (size_t i = 0; i < plan.size(); ++i) {
      if (i == 0) receipt_maybe_open_ = true;
      const std::optional<StepOutcome> r = SendUntilKnown(ctx, plan[i]);
      if (!r) break;
      if (r->ret != 0) {
        // Refused for the document's state while the profile's bit showed no
        // receipt open: the bit is wrong, and one left open (by a worker cut
        // off before the profile was ever checked) would refuse every
        // receipt to come. Nothing is assumed from now on; the next attempt
        // cancels it first.
        const bool bit_clear =
            ctx.before && Read(session_.profile(), *ctx.before).receipt_open == false;
        if (i == 0 && r->ret == result::kBadDocumentState && bit_clear) {
          session_.Contradicted(
              "StartReceipt was refused for the document's state while its "
              "receipt-open bit was clear");
          receipt_maybe_open_ = true;
          break;
        }
        if (i > 0) CancelOpenReceipt(ctx);
        return Finish(ctx, kFailed, nullptr, RegisterError(r->ret));
      }
      // What the register confirmed is held against what its profile says.
      if (i == 0) CheckReceiptBit(*r, true, "StartReceipt");
      if (i + 1 == plan.size()) {
        CheckReceiptBit(*r, false, "CloseReceipt");
        receipt_maybe_open_ = false;
        Expect(ctx, true);
        return finish_printed();
      }
    }
    const bool closing = close_sent();
    const Outcome o = ReceiptByCounters(ctx, closing);
    if (o == Outcome::Printed) return finish_printed();
    if (o == Outcome::Unknown && closing) return uncertain();
    // Not printed: begin again with fresh counters.
  }
  Finish(ctx, kFailed, nullptr,
         TimeUp(ctx, "the register did not complete the receipt in time; it did not print"));
}

void JobRunner::RunDocument(Ctx& ctx) {
  const json& p = ctx.job.plan;
  const std::string& kind = ctx.job.kind;
  const Step step = kind == kShiftOpen    ? Step{"ShiftOpen", {p["text"]}}
                    : kind == kShiftClose ? Step{"ShiftClose", json::array()}
                    : kind == kXReport
                        ? Step{"XReport", json::array()}
                        : Step{p["direction"] == "in" ? "ToCash" : "FromCash", {p["amount"]}};
  auto result_of = [&](const json& fields) {
    json result = json::object();
    if (kind == kCash && !fields.is_null()) {
      result["amount"] = Money(fields, answer::kFirstCommandField);
      result["cash"] = Money(fields, answer::kFirstCommandField + 1);
    }
    return result;
  };
  auto step_sent = [&] {
    for (const StepRecord& s : ctx.Steps(session_.journal()))
      if (s.method == step.method) return true;
    return false;
  };
  auto resolved = [&](Outcome o) {
    if (o == Outcome::Printed) {
      json result = result_of(nullptr);
      for (const StepRecord& s : ctx.Steps(session_.journal()))
        if (s.method == step.method && Carried(s)) result = result_of(s.fields);
      result["resolved_from"] = "counters";
      Finish(ctx, kDone, result, nullptr);
      return true;
    }
    if (o == Outcome::Unknown && step_sent()) {
      Finish(ctx, kUncertain, nullptr,
             ErrorJson("uncertain", "the register did not answer after " + step.method +
                                        " was sent: check its tape and resolve the job"));
      return true;
    }
    return false;
  };

  if (ctx.attempt > 0 && resolved(DocumentByCounters(ctx))) return;
  while (BeginAttempt(ctx)) {
    if (const std::optional<StepOutcome> r = SendUntilKnown(ctx, step)) {
      if (r->ret != 0) return Finish(ctx, kFailed, nullptr, RegisterError(r->ret));
      Expect(ctx, false);
      return Finish(ctx, kDone, result_of(r->fields), nullptr);
    }
    if (resolved(DocumentByCounters(ctx))) return;
  }
  Finish(ctx, kFailed, nullptr,
         TimeUp(ctx, "the register did not carry out " + step.method + " in time"));
}

void JobRunner::RunText(Ctx& ctx) {
  const json& lines = ctx.job.plan["lines"];
  const bool oem = session_.config().oem;
  const char* print = oem ? "PrintOEMDoc" : "PrintFDoc";
  auto uncertain = [&](const std::string& why) {
    Finish(ctx, kUncertain, nullptr, ErrorJson("uncertain", why));
  };

  if (ctx.attempt > 0) {
    // Ended already when this worker took the job over: a second end mark to
    // a register out of free text is no frame, and its answer never comes.
    if (free_text_maybe_open_) EndFreeText();
    size_t sent = 0, ok = 0;
    for (const StepRecord& s : ctx.Steps(session_.journal()))
      if (s.method == print) {
        ++sent;
        if (Carried(s)) ++ok;
      }
    if (sent > 0) {
      if (ok == lines.size() && sent == ok)
        return Finish(ctx, kDone, {{"lines", lines.size()}, {"end_mark_confirmed", false}},
                      nullptr);
      return uncertain("the service stopped while the text was printing: check the tape");
    }
  }
  while (BeginAttempt(ctx)) {
    const StepOutcome open = Send(ctx, {"OpenFDoc", json::array()});
    if (open.lost) {
      // Maybe in free-text mode now, where a frame would print: end it and
      // start over; nothing of the text went out.
      EndFreeText();
      continue;
    }
    if (open.ret != 0) return Finish(ctx, kFailed, nullptr, RegisterError(open.ret));
    free_text_maybe_open_ = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string chunk = lines[i].get<std::string>() + "\n";
      const LONG len = static_cast<LONG>(FromUtf8(chunk).value_or(u"").size());
      for (;;) {
        const StepOutcome r = Send(ctx, {print, {chunk, len}});
        if (r.ret == 0) break;
        // A refused connection carried nothing; any other failure may have
        // carried part of the line, and a second sending would print it twice.
        if (r.ret == static_cast<LONG>(platform::kWsaConnectionRefused) &&
            Clock::now() < ctx.deadline)
          continue;
        EndFreeText();
        return uncertain("line " + std::to_string(i) +
                         " may or may not have printed; it was not sent again");
      }
    }
    StepOutcome close = Send(ctx, {"CloseFDoc", json::array()});
    bool confirmed = !close.lost;
    if (close.lost) {
      if (AskLastAnswer(ctx, close) == 1) {
        confirmed = true;
      } else {
        EndFreeText();
        free_text_maybe_open_ = true;  // told again before the next job
      }
    }
    if (confirmed) free_text_maybe_open_ = false;
    return Finish(ctx, kDone, {{"lines", lines.size()}, {"end_mark_confirmed", confirmed}},
                  nullptr);
  }
  Finish(ctx, kFailed, nullptr,
         TimeUp(ctx, "the register did not start the text in time; nothing printed"));
}

void JobRunner::RunCalls(Ctx& ctx) {
  TFunc& f = session_.func();
  ctx.attempt = 1;
  session_.journal().StartAttempt(ctx.job.id, 1, nullptr);
  json results = json::array();
  for (const json& call : ctx.job.plan["calls"]) {
    const MethodSpec* method = FindMethod(call["method"].get<std::string>());
    if (method == nullptr) continue;  // checked before the job was made
    CallOutcome outcome;
    const StepOutcome r = session_.Step(ctx.job.id, 1, method->name, call["args"], [&]() -> LONG {
      outcome = CallMethod(f, *method, call["args"]);
      LONG error = 0;
      f.GetLastDllError(&error);
      return error;
    });
    // What a call gives back goes to the client and the journal: never the
    // password a request frame carries.
    if (outcome.value.is_string())
      outcome.value = session_.Masked(outcome.value.get<std::string>());
    for (std::string& text : outcome.out) text = session_.Masked(text);
    json entry = {{"method", method->name},
                  {"result", outcome.value},
                  {"last_error", r.ret},
                  {"message", r.message}};
    if (!outcome.out.empty()) entry["out"] = outcome.out;
    if (call.value("fields", false)) entry["fields"] = session_.AnswerFields();
    if (!outcome.ok) entry["hresult_failed"] = true;
    results.push_back(entry);
  }
  Finish(ctx, kDone, {{"calls", results}}, nullptr);
}

}  // namespace dax::service
