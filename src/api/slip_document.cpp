// Opening the basic and the extended slip document.
#include "api/func.h"
#include "api/slip_forms.h"
#include "core/amount_text.h"
#include "link/exchange.h"

namespace dax {

HRESULT TFunc::OpenFiscalDoc(LONG DocType, LONG PayType, LONG FlipFOffs, LONG PageNum,
                             LONG HCopyNum, LONG VCopyNum, LONG LOffs, LONG VGap, LONG LGap,
                             LONG Sum, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    // Checked before RunSlipOp, so with a closed link the body does not run and a document already
    // held is not replaced.
    if (!s.LinkOpen) return s.LastError = result::kNotOpen;
    return RunSlipOp<BasicForm>(s, BasicOp::OpenFiscalDoc, [&](std::unique_ptr<FiscalDoc>& held) {
      // The new document is complete before it replaces a completed one.
      auto doc = std::make_unique<FiscalDoc>();
      // The casts keep the low byte without a range check: 255 stays 255, 256 becomes 0 and 300
      // becomes 44.
      doc->DocType = static_cast<uint8_t>(DocType);
      doc->PayType = static_cast<uint8_t>(PayType);
      doc->FlipFOffs = static_cast<uint8_t>(FlipFOffs);
      doc->PageNum = static_cast<uint8_t>(PageNum);
      doc->HCopyNum = static_cast<uint8_t>(HCopyNum);
      doc->VCopyNum = static_cast<uint8_t>(VCopyNum);
      // The left offset and the vertical gap keep 16 bits, so 300 is stored as it is, while 65536
      // becomes 0. LGap below is a single byte again.
      doc->LOffs = static_cast<uint16_t>(LOffs);
      doc->VGap = static_cast<uint16_t>(VGap);
      doc->LGap = static_cast<uint8_t>(LGap);
      // A copy, cut to the slip's text capacity, so a later change of the operator name does not
      // reach a document that is already open.
      doc->OperName = s.OperatorName.substr(0, kSlipTextCapacity);
      doc->SumText = FormatMoney(Sum);
      // The move frees the document held before. If an allocation or FormatMoney throws above,
      // this line is not reached and the old document stays.
      held = std::move(doc);
      return 0;
    });
  });
}

HRESULT TFunc::OpenFiscalDocPlus(LONG _DocType, LONG _FlipFOffs, LONG _PageNum, LONG _HCopyNum,
                                 LONG _VCopyNum, LONG _LOffs, LONG _VGap, LONG _LGap,
                                 LONG _DepartNum, LONG _ArticlesNum, LONG _Sum, LONG* RetVal) {
  // Follows the steps of OpenFiscalDoc with the extended form's own types. There is no payment
  // type to store: payments are added one by one through AddPayFieldPlus.
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    if (!s.LinkOpen) return s.LastError = result::kNotOpen;
    return RunSlipOp<PlusForm>(s, PlusOp::OpenFiscalDocPlus,
                               [&](std::unique_ptr<FiscalDocPlus>& held) {
                                 // Filled completely before it is moved into held, so an exception
                                 // on the way leaves the earlier document as it was.
                                 auto doc = std::make_unique<FiscalDocPlus>();
                                 doc->DocType = static_cast<uint8_t>(_DocType);
                                 doc->FlipFOffs = static_cast<uint8_t>(_FlipFOffs);
                                 doc->PageNum = static_cast<uint8_t>(_PageNum);
                                 doc->HCopyNum = static_cast<uint8_t>(_HCopyNum);
                                 doc->VCopyNum = static_cast<uint8_t>(_VCopyNum);
                                 doc->LOffs = static_cast<uint16_t>(_LOffs);
                                 doc->VGap = static_cast<uint16_t>(_VGap);
                                 doc->LGap = static_cast<uint8_t>(_LGap);
                                 // The department and the number of articles are one byte each, so
                                 // a count above 255 wraps: 260 articles would be stored as 4.
                                 doc->DepartNum = static_cast<uint8_t>(_DepartNum);
                                 doc->ArticlesNum = static_cast<uint8_t>(_ArticlesNum);
                                 doc->OperName = s.OperatorName.substr(0, kSlipTextCapacity);
                                 // Kept as text in the same format as the basic document's sum.
                                 doc->SumText = FormatMoney(_Sum);
                                 held = std::move(doc);
                                 return 0;
                               });
  });
}

}  // namespace dax
