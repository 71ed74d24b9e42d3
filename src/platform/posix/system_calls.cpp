/*
 * Keeps one mutable table for the whole process, starting as a copy of the constant real one.
 */
#include "platform/posix/system_calls.h"

#include <sys/socket.h>
#include <unistd.h>

namespace dax::platform {
namespace {

constexpr SystemCalls kReal{::read, ::write, ::poll, ::send, ::recv};

SystemCalls in_use = kReal;

}  // namespace

const SystemCalls& RealSystemCalls() {
  return kReal;
}

SystemCalls& Sys() {
  return in_use;
}

}  // namespace dax::platform
