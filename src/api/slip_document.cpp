#include "api/func.h"

namespace dax {

HRESULT TFunc::OpenFiscalDoc(LONG /*DocType*/, LONG /*PayType*/, LONG /*FlipFOffs*/, LONG /*PageNum*/, LONG /*HCopyNum*/, LONG /*VCopyNum*/, LONG /*LOffs*/, LONG /*VGap*/, LONG /*LGap*/, LONG /*Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

HRESULT TFunc::OpenFiscalDocPlus(LONG /*_DocType*/, LONG /*_FlipFOffs*/, LONG /*_PageNum*/, LONG /*_HCopyNum*/, LONG /*_VCopyNum*/, LONG /*_LOffs*/, LONG /*_VGap*/, LONG /*_LGap*/, LONG /*_DepartNum*/, LONG /*_ArticlesNum*/, LONG /*_Sum*/, LONG* /*RetVal*/) { return E_NOTIMPL; }

}  // namespace dax
