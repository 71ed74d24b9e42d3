// Our own BSTR allocator: the 4-byte length prefix sits right before the
// pointer handed out, as clients of automation strings expect.
#include <cstdlib>
#include <cstring>

#include "automation/automation_types.h"
#include "automation/interfaces.h"

extern "C" {

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // Keeps prefix, text and terminator together below 2^31 bytes. With 2-byte characters the limit
  // is (2147483647 - 4 - 2) / 2 = 1073741820, so neither the sum below nor the 32-bit prefix can
  // overflow.
  if (length > (0x7FFFFFFFu - sizeof(uint32_t) - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  auto* block =
      static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* result = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  // Copies by length, so embedded nulls survive. A null text with a length gives a zeroed buffer
  // for the caller to fill.
  if (text != nullptr && length > 0)
    std::memcpy(result, text, bytes);
  else if (length > 0)
    std::memset(result, 0, bytes);
  // The terminator is not counted in the prefix: two 2-byte characters give prefix 4 in a block of
  // 10 bytes.
  result[length] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  // malloc returned the address of the prefix, so that is what free must get.
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof prefix);
  return prefix;
}

UINT SysStringLen(BSTR text) {
  return SysStringByteLen(text) / sizeof(OLECHAR);
}

void VariantInit(VARIANT* value) {
  std::memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal != nullptr)
    value->punkVal->Release();
  // Resetting to VT_EMPTY keeps a second clear from freeing the same value again.
  VariantInit(value);
  return S_OK;
}

}  // extern "C"
