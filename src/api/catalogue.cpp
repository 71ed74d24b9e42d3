// The department and article lists: built entry by entry, sent in one
// command, and the register's catalogue read back.
#include <new>

#include "api/func.h"
#include "api/slip_forms.h"
#include "core/commands.h"
#include "link/exchange.h"

namespace dax {
namespace {

// A list comes into being with its first entry; a refused entry leaves the
// list as it was, none included.
template <class List, class Entry>
int32_t AddEntry(DriverState& s, std::unique_ptr<List>& list, Entry entry) {
  try {
    // A first entry goes into a list that only fresh owns, so if push_back throws, the new list is
    // destroyed and the caller's pointer stays null. Were it stored at once, SetDept could find an
    // empty list and send it instead of answering kNoRecord.
    std::unique_ptr<List> fresh;
    List* target = list.get();
    if (target == nullptr) {
      fresh = std::make_unique<List>();
      target = fresh.get();
    }
    // Tested before the push, so a list never grows past kMaxCatalogueEntries; the refused entry
    // gets the same code as a failed allocation.
    if (target->entries.size() >= kMaxCatalogueEntries) return s.LastError = result::kNoMemory;
    target->entries.push_back(std::move(entry));
    // Moving a unique_ptr cannot throw, so nothing can fail between adding the entry and
    // publishing the list.
    if (fresh) list = std::move(fresh);
  } catch (const std::bad_alloc&) {
    return s.LastError = result::kNoMemory;
  }
  return s.LastError = 0;
}

template <class List>
int32_t CloseList(DriverState& s, std::unique_ptr<List>& list) {
  // Closing drops the entries unsent; with no list held it is an error, not a no-op.
  if (!list) return s.LastError = result::kNoRecord;
  list.reset();
  return s.LastError = 0;
}

// A list that fails to go out stays held for another attempt.
template <class List>
int32_t SendList(DriverState& s, std::unique_ptr<List>& list, uint32_t code) {
  if (!list) return s.LastError = result::kNoRecord;
  // Success empties the pointer, so a second SetDept answers kNoRecord until AddDept starts a new
  // list.
  if (ExecuteCommand(s, code, list->Block()) == 0) list.reset();
  return s.LastError;
}

}  // namespace

HRESULT TFunc::AddDept(LONG _DepNum, BSTR _DepName, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    // Only the low byte of the number is kept: 259 is stored as 3.
    return AddEntry(
        s, s.Slips.Depts,
        DeptEntry{static_cast<uint8_t>(_DepNum), SlipText(_DepName, kCatalogueNameCapacity)});
  });
}

HRESULT TFunc::CloseDept(LONG* RetVal) {
  return RunMethod(RetVal, [] { return CloseList(Driver(), Driver().Slips.Depts); });
}

HRESULT TFunc::SetDept(LONG* RetVal) {
  return RunMethod(RetVal,
                   [] { return SendList(Driver(), Driver().Slips.Depts, cmd::kSetDepartments); });
}

HRESULT TFunc::GetDept(LONG* RetVal) {
  return RunMethod(RetVal,
                   [] { return ExecuteCommand(Driver(), cmd::kGetDepartments, ParamBlock()); });
}

HRESULT TFunc::AddArt(LONG _ArtNum, LONG _ArtFlag, BSTR _ArtName, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    return AddEntry(
        s, s.Slips.Arts,
        ArtEntry{static_cast<uint8_t>(_ArtNum), SlipText(_ArtName, kCatalogueNameCapacity),
                 static_cast<uint8_t>(_ArtFlag)});
  });
}

HRESULT TFunc::CloseArt(LONG* RetVal) {
  return RunMethod(RetVal, [] { return CloseList(Driver(), Driver().Slips.Arts); });
}

HRESULT TFunc::SetArt(LONG _DepNum, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    // The department belongs to the whole article list, not to an entry, so it is filled in just
    // before sending. Without a list there is nowhere to put it, and SendList then reports
    // kNoRecord.
    if (s.Slips.Arts) s.Slips.Arts->DepNum = static_cast<uint8_t>(_DepNum);
    return SendList(s, s.Slips.Arts, cmd::kSetArticles);
  });
}

HRESULT TFunc::GetArt(LONG _DepNum, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    ParamBlock block;
    block.Byte(static_cast<uint32_t>(_DepNum));
    return ExecuteCommand(Driver(), cmd::kGetArticles, block);
  });
}

}  // namespace dax
