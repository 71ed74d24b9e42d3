#include "platform/posix/system_error.h"

#include <cerrno>

namespace dax::platform {
namespace {

uint32_t DeviceError(int e) {
  switch (e) {
    case 0:
      return 0;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:  // a lock held by another open of the port
    case EISDIR:
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case ENOTTY:
      return kErrorInvalidFunction;
    case EIO:
      return kErrorIoDevice;
    case ETIMEDOUT:
      return kErrorCounterTimeout;
    default:
      return kErrorGenFailure;
  }
}

uint32_t SocketError(int e) {
  switch (e) {
    case EINTR:
      return kWsaInterrupted;
    case EBADF:
      return kWsaBadHandle;
    case EACCES:
      return kWsaAccessDenied;
    case EFAULT:
      return kWsaBadAddress;
    case EINVAL:
      return kWsaInvalidArgument;
    case EMFILE:
    case ENFILE:
      return kWsaTooManyOpenFiles;
    case EWOULDBLOCK:
      return kWsaWouldBlock;
    case EINPROGRESS:
      return kWsaInProgress;
    case EALREADY:
      return kWsaAlready;
    case ENOTSOCK:
      return kWsaNotSocket;
    case EDESTADDRREQ:
      return kWsaNoDestination;
    case EMSGSIZE:
      return kWsaMessageTooLong;
    case EPROTOTYPE:
      return kWsaWrongProtocol;
    case ENOPROTOOPT:
      return kWsaBadProtocolOption;
    case EPROTONOSUPPORT:
      return kWsaProtocolNotSupported;
    case ESOCKTNOSUPPORT:
      return kWsaSocketTypeNotSupported;
    case EOPNOTSUPP:
      return kWsaOperationNotSupported;
    case EPFNOSUPPORT:
      return kWsaProtocolFamilyNotSupported;
    case EAFNOSUPPORT:
      return kWsaAddressFamilyNotSupported;
    case EADDRINUSE:
      return kWsaAddressInUse;
    case EADDRNOTAVAIL:
      return kWsaAddressNotAvailable;
    case ENETDOWN:
      return kWsaNetworkDown;
    case ENETUNREACH:
      return kWsaNetworkUnreachable;
    case ENETRESET:
      return kWsaNetworkReset;
    case ECONNABORTED:
      return kWsaConnectionAborted;
    case ECONNRESET:
    case EPIPE:  // the peer is gone; Windows reports a reset
      return kWsaConnectionReset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaNoBufferSpace;
    case EISCONN:
      return kWsaAlreadyConnected;
    case ENOTCONN:
      return kWsaNotConnected;
    case ESHUTDOWN:
      return kWsaShutDown;
    case ETOOMANYREFS:
      return kWsaTooManyReferences;
    case ETIMEDOUT:
      return kWsaTimedOut;
    case ECONNREFUSED:
      return kWsaConnectionRefused;
    case ELOOP:
      return kWsaNameLoop;
    case ENAMETOOLONG:
      return kWsaNameTooLong;
    case EHOSTDOWN:
      return kWsaHostDown;
    case EHOSTUNREACH:
      return kWsaHostUnreachable;
    default:
      return DeviceError(e);
  }
}

}  // namespace

uint32_t WindowsError(int errno_value, ErrorSource source) {
  return source == ErrorSource::Socket ? SocketError(errno_value) : DeviceError(errno_value);
}

}  // namespace dax::platform
