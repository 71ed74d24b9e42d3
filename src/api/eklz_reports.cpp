// Reports printed from the register's protected electronic journal.
#include "api/func.h"
#include "api/method_guard.h"
#include "core/ansi_text.h"
#include "core/commands.h"
#include "link/exchange.h"

namespace dax {
namespace {

// The range reports carry a kind code chosen by ReportType as a whole, the
// two ends of the range and a closing 1.
uint8_t Kind(LONG report_type, uint8_t non_zero, uint8_t zero) {
  return report_type != 0 ? non_zero : zero;
}
constexpr uint8_t kRangeTrailer = 1;

// Serves the two reports whose commands carry a single number and differ only in their code.
int32_t JournalNumber(uint8_t code, LONG number) {
  ParamBlock block;
  block.Word(static_cast<uint32_t>(number));
  return ExecuteCommand(Driver(), code, block);
}

}  // namespace

HRESULT TFunc::EKLActivizationReport(LONG* RetVal) {
  return RunMethod(RetVal,
                   [] { return ExecuteCommand(Driver(), cmd::kEklzActivation, ParamBlock()); });
}

HRESULT TFunc::EKLEJournalTotal(LONG EJournalNum, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return JournalNumber(cmd::kEklzShiftTotals, EJournalNum); });
}

HRESULT TFunc::EKLKPKReport(BSTR KPKNum, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    // Sent as text, not as a number, so leading zeros in KPKNum are kept.
    block.Text(FieldType::Text8, AnsiText(Arg(KPKNum)));
    return ExecuteCommand(Driver(), cmd::kEklzDocumentByKpk, block);
  });
}

HRESULT TFunc::EKLEJournalReport(LONG EJournalNum, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return JournalNumber(cmd::kEklzJournal, EJournalNum); });
}

HRESULT TFunc::EKLShiftsNumReport(LONG ReportType, LONG _StartNo, LONG _EndNo, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    // ReportType 0 gives kind 7 and any other value 6, while the date report uses 5 and 4. The
    // pairs do not overlap, so each kind belongs to one sort of range and must not be swapped
    // between the two methods.
    block.Byte(Kind(ReportType, 6, 7))
        .Word(static_cast<uint32_t>(_StartNo))
        .Word(static_cast<uint32_t>(_EndNo))
        .Byte(kRangeTrailer);
    // The two ends are not compared here; a reversed range goes out as given.
    return ExecuteCommand(Driver(), cmd::kEklzShiftsByNumber, block);
  });
}

HRESULT TFunc::EKLShiftsDateReport(LONG ReportType, BSTR _StartDate, BSTR _EndDate, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    // ReportType 2 gives kind 4, as does any non-zero value, and 0 gives 5. The dates are passed
    // on unparsed, so their format is up to the caller.
    block.Byte(Kind(ReportType, 4, 5))
        .Text(FieldType::Text6, AnsiText(Arg(_StartDate)))
        .Text(FieldType::Text6, AnsiText(Arg(_EndDate)))
        .Byte(kRangeTrailer);
    return ExecuteCommand(Driver(), cmd::kEklzShiftsByDate, block);
  });
}

}  // namespace dax
