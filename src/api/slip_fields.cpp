// Positions, free fields, payment fields and sub-department sums of the held
// slip documents. None of them needs the link.
#include "api/func.h"
#include "api/slip_forms.h"
#include "core/amount_text.h"

namespace dax {
namespace {

using BasicDoc = std::unique_ptr<FiscalDoc>;
using PlusDoc = std::unique_ptr<FiscalDocPlus>;

// Appends to a list of fixed capacity. A full list refuses before the entry
// is made; the entry is stored only once it is complete.
template <class MakeEntry>
int32_t Append(std::vector<PackedRecord>& list, size_t capacity, int32_t full, MakeEntry make) {
  // A list one entry short of its capacity still takes one more. At capacity the caller's own code
  // comes back and make is not run, so no text or amount is converted for nothing.
  if (list.size() >= capacity) return full;
  // make returns before push_back starts, so an exception while the entry is built leaves the list
  // unchanged.
  list.push_back(make());
  return 0;
}

}  // namespace

// Sets the seven positions of the basic document in one call, the same fields that AddPosField1
// and AddPosField2 set between them.
HRESULT TFunc::AddPosField(LONG SerNoLine, LONG SerNoCol, LONG SerNoFont, LONG DocNoLine,
                           LONG DocNoCol, LONG DocNoFont, LONG DateLine, LONG DateCol,
                           LONG DateFont, LONG TimeLine, LONG TimeCol, LONG TimeFont, LONG InnLine,
                           LONG InnCol, LONG InnFont, LONG OperLine, LONG OperCol, LONG OperFont,
                           LONG SumLine, LONG SumCol, LONG SumFont, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    // The body uses doc without a null check, so it relies on RunSlipOp to call it with a document
    // held. The other bodies here rely on the same.
    return RunSlipOp<BasicForm>(Driver(), BasicOp::AddPosField, [&](BasicDoc& doc) {
      // Assigned, not appended: a second accepted call replaces the earlier position. The
      // arguments are plain LONGs in the order line, column, font, so the compiler does not notice
      // a swapped pair.
      doc->SerNo = FieldPos::From(SerNoLine, SerNoCol, SerNoFont);
      doc->DocNo = FieldPos::From(DocNoLine, DocNoCol, DocNoFont);
      doc->Date = FieldPos::From(DateLine, DateCol, DateFont);
      doc->Time = FieldPos::From(TimeLine, TimeCol, TimeFont);
      doc->Inn = FieldPos::From(InnLine, InnCol, InnFont);
      doc->Oper = FieldPos::From(OperLine, OperCol, OperFont);
      doc->Sum = FieldPos::From(SumLine, SumCol, SumFont);
      return 0;
    });
  });
}

// The first part of AddPosField: serial number, document number and date. The other four positions
// keep what they held. It passes its own BasicOp, so RunSlipOp can tell the two halves and the
// full call apart.
HRESULT TFunc::AddPosField1(LONG SerNoLine, LONG SerNoCol, LONG SerNoFont, LONG DocNoLine,
                            LONG DocNoCol, LONG DocNoFont, LONG DateLine, LONG DateCol,
                            LONG DateFont, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<BasicForm>(Driver(), BasicOp::AddPosField1, [&](BasicDoc& doc) {
      doc->SerNo = FieldPos::From(SerNoLine, SerNoCol, SerNoFont);
      doc->DocNo = FieldPos::From(DocNoLine, DocNoCol, DocNoFont);
      doc->Date = FieldPos::From(DateLine, DateCol, DateFont);
      return 0;
    });
  });
}

// The second part: time, Inn, operator and sum. A position added to AddPosField belongs in one of
// the two halves as well, or callers who use the halves cannot set it.
HRESULT TFunc::AddPosField2(LONG TimeLine, LONG TimeCol, LONG TimeFont, LONG InnLine, LONG InnCol,
                            LONG InnFont, LONG OperLine, LONG OperCol, LONG OperFont, LONG SumLine,
                            LONG SumCol, LONG SumFont, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<BasicForm>(Driver(), BasicOp::AddPosField2, [&](BasicDoc& doc) {
      doc->Time = FieldPos::From(TimeLine, TimeCol, TimeFont);
      doc->Inn = FieldPos::From(InnLine, InnCol, InnFont);
      doc->Oper = FieldPos::From(OperLine, OperCol, OperFont);
      doc->Sum = FieldPos::From(SumLine, SumCol, SumFont);
      return 0;
    });
  });
}

HRESULT TFunc::AddFreeField(LONG Line, LONG Col, LONG Font, LONG PrintMode, LONG JourNo, BSTR Info,
                            LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<BasicForm>(Driver(), BasicOp::AddFreeField, [&](BasicDoc& doc) {
      // The capacity limits the number of entries and kSlipTextCapacity the text of one entry;
      // they are separate limits. With kMaxFreeFields entries held, the result is kNoMemory and
      // Info is not converted.
      return Append(doc->FreeFields, kMaxFreeFields, result::kNoMemory, [&] {
        return FreeFieldEntry(Line, Col, Font, PrintMode, JourNo,
                              SlipText(Info, kSlipTextCapacity));
      });
    });
  });
}

// Sets five of the extended document's ten positions; AddPosFieldPlus2 sets the other five. Unlike
// the basic form, there is no single call here for the whole set.
HRESULT TFunc::AddPosFieldPlus1(LONG _SerNoLine, LONG _SerNoCol, LONG _SerNoFont, LONG _DocNoLine,
                                LONG _DocNoCol, LONG _DocNoFont, LONG _OperNoLine, LONG _OperNoCol,
                                LONG _OperNoFont, LONG _DateLine, LONG _DateCol, LONG _DateFont,
                                LONG _TimeLine, LONG _TimeCol, LONG _TimeFont, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<PlusForm>(Driver(), PlusOp::AddPosFieldPlus1, [&](PlusDoc& doc) {
      doc->SerNo = FieldPos::From(_SerNoLine, _SerNoCol, _SerNoFont);
      doc->DocNo = FieldPos::From(_DocNoLine, _DocNoCol, _DocNoFont);
      // OperNo is a separate field from Oper, which AddPosFieldPlus2 sets; the similar names are
      // easy to mix up.
      doc->OperNo = FieldPos::From(_OperNoLine, _OperNoCol, _OperNoFont);
      doc->Date = FieldPos::From(_DateLine, _DateCol, _DateFont);
      doc->Time = FieldPos::From(_TimeLine, _TimeCol, _TimeFont);
      return 0;
    });
  });
}

// The other five positions. Dep and Art have no counterpart among the positions of the basic
// document, so this is not AddPosField2 under another name.
HRESULT TFunc::AddPosFieldPlus2(LONG _InnLine, LONG _InnCol, LONG _InnFont, LONG _OperLine,
                                LONG _OperCol, LONG _OperFont, LONG _DepLine, LONG _DepCol,
                                LONG _DepFont, LONG _ArtLine, LONG _ArtCol, LONG _ArtFont,
                                LONG _SumLine, LONG _SumCol, LONG _SumFont, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<PlusForm>(Driver(), PlusOp::AddPosFieldPlus2, [&](PlusDoc& doc) {
      // Each triple goes to its own field by name; the record order differs.
      doc->Inn = FieldPos::From(_InnLine, _InnCol, _InnFont);
      doc->Oper = FieldPos::From(_OperLine, _OperCol, _OperFont);
      doc->Dep = FieldPos::From(_DepLine, _DepCol, _DepFont);
      doc->Art = FieldPos::From(_ArtLine, _ArtCol, _ArtFont);
      doc->Sum = FieldPos::From(_SumLine, _SumCol, _SumFont);
      return 0;
    });
  });
}

HRESULT TFunc::AddPayFieldPlus(LONG _Line, LONG _Col, LONG _Font, LONG _PayMode, LONG _Sum,
                               LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<PlusForm>(Driver(), PlusOp::AddPayFieldPlus, [&](PlusDoc& doc) {
      // A full payment list has its own result code, where the other lists answer kNoMemory.
      // Entries are not merged: two calls with the same _PayMode make two entries and use up two
      // places.
      return Append(doc->PayFields, kMaxPayFields, result::kTooManyPaymentKinds,
                    [&] { return PayFieldEntry(_Line, _Col, _Font, _PayMode, FormatMoney(_Sum)); });
    });
  });
}

HRESULT TFunc::AddSubDepFieldPlus(LONG _SubDepNum, LONG _Sum, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<PlusForm>(Driver(), PlusOp::AddSubDepFieldPlus, [&](PlusDoc& doc) {
      // As with payments, a repeated _SubDepNum adds a second entry and does not change the first.
      // The sum is stored as text, formatted when the entry is made, and is not added to the
      // document's own sum here.
      return Append(doc->SubDeps, kMaxSubDeps, result::kNoMemory,
                    [&] { return SubDepEntry(_SubDepNum, FormatMoney(_Sum)); });
    });
  });
}

HRESULT TFunc::AddFreeFieldPlus(LONG _Line, LONG _Col, LONG _Font, LONG _PrintMode, LONG _JourNo,
                                BSTR _Info, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    return RunSlipOp<PlusForm>(Driver(), PlusOp::AddFreeFieldPlus, [&](PlusDoc& doc) {
      // Same limits and same entry layout as AddFreeField, but the list belongs to the extended
      // document, so filling one list leaves the room in the other as it was. Entries stay in the
      // order of the calls.
      return Append(doc->FreeFields, kMaxFreeFields, result::kNoMemory, [&] {
        return FreeFieldEntry(_Line, _Col, _Font, _PrintMode, _JourNo,
                              SlipText(_Info, kSlipTextCapacity));
      });
    });
  });
}

}  // namespace dax
