#include "core/driver_state.h"

#include <cstring>
#include <new>

namespace dax {

DriverState::DriverState() {
  // Without the frame buffer the library still loads; the opens then refuse.
  try {
    FrameBuffer.reserve(kFrameBufferSize);
    FrameBuffer.assign(1, 0);
  } catch (const std::bad_alloc&) {
    BuffersReady = false;
  }
}

DriverState::~DriverState() = default;

size_t DriverState::FrameLength() const {
  if (FrameBuffer.empty()) return 0;
  return std::strlen(reinterpret_cast<const char*>(FrameBuffer.data()));
}

DriverState& Driver() {
  // Built on first use and torn down at unload, which closes the port.
  static DriverState state;
  return state;
}

}  // namespace dax
