/*
 * Builds, at compile time, the table that gives each IFunc method its slot, parameter types,
 * result type and invoker.
 */
#include "automation/ifunc_binding.h"

#include <array>

#include "automation/ifunc.h"

namespace dax::automation {
namespace {

template <auto Method>
constexpr MethodBinding Bind() {
  using Shape = MethodShape<decltype(Method)>;
  return MethodBinding{0, Shape::kParamTypes, Shape::kRetvalType, &InvokeOn<Method>};
}

#define DAX_BIND(dispid, name, ret, params) Bind<&IFunc::name>(),
constexpr std::array kBindings = [] {
  // Slots follow list order, the first method getting 7 and the second 8, so DAX_IFUNC_METHODS
  // must keep the order in which IFunc declares them.
  std::array bindings{DAX_IFUNC_METHODS(DAX_BIND)};
  // IUnknown's three and IDispatch's four entries come first.
  for (size_t i = 0; i < bindings.size(); ++i) bindings[i].slot = static_cast<uint16_t>(7 + i);
  return bindings;
}();
#undef DAX_BIND

}  // namespace

std::span<const MethodBinding> IFuncBindings() {
  return kBindings;
}

}  // namespace dax::automation
