#include "api/func.h"

namespace dax {

HRESULT TFunc::EKLActivizationReport(LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::EKLEJournalTotal(LONG /*EJournalNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::EKLKPKReport(BSTR /*KPKNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::EKLEJournalReport(LONG /*EJournalNum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::EKLShiftsNumReport(LONG /*ReportType*/, LONG /*_StartNo*/, LONG /*_EndNo*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::EKLShiftsDateReport(LONG /*ReportType*/, BSTR /*_StartDate*/, BSTR /*_EndDate*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
