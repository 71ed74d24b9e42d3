/*
 * Reports a creation failure in a task-modal error box without an owner window.
 */
#include "server/platform.h"

namespace dax::server::platform {

void ShowCreationError(const char* message) {
  MessageBoxA(nullptr, message, "DAX Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace dax::server::platform
