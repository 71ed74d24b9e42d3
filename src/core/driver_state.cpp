#include "core/driver_state.h"

#include <cstring>

namespace dax {

DriverState::DriverState() : FrameBuffer(1, 0) {
  FrameBuffer.reserve(kFrameBufferSize);
}

DriverState::~DriverState() = default;

size_t DriverState::FrameLength() const {
  return std::strlen(reinterpret_cast<const char*>(FrameBuffer.data()));
}

DriverState& Driver() {
  // Built on first use and torn down at unload, which closes the port.
  static DriverState state;
  return state;
}

}  // namespace dax
