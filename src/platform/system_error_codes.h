// The Windows system error numbers the driver reports or compares with,
// written once: the device errors of files and serial ports (below 2048, so
// they fit the low eleven bits of the serial link's 0xF000 | error codes) and
// the Windows Sockets numbers of the TCP link. On Linux the numbers are
// ours to produce (system_error.cpp maps errno to them); on Windows the
// system gives them, and a check there holds the table to the system's own
// macros.
#pragma once

#include <cstdint>

// X(number, Name, WINDOWS_MACRO, "short English text for people")
#define DAX_SYSTEM_ERRORS(X)                                                                \
  X(1, ErrorInvalidFunction, ERROR_INVALID_FUNCTION, "invalid function")                    \
  X(2, ErrorFileNotFound, ERROR_FILE_NOT_FOUND, "no such file or device")                   \
  X(3, ErrorPathNotFound, ERROR_PATH_NOT_FOUND, "path not found")                           \
  X(4, ErrorTooManyOpenFiles, ERROR_TOO_MANY_OPEN_FILES, "too many open files")             \
  X(5, ErrorAccessDenied, ERROR_ACCESS_DENIED, "access denied")                             \
  X(6, ErrorInvalidHandle, ERROR_INVALID_HANDLE, "invalid handle")                          \
  X(8, ErrorNotEnoughMemory, ERROR_NOT_ENOUGH_MEMORY, "not enough memory")                  \
  X(21, ErrorNotReady, ERROR_NOT_READY, "device not ready")                                 \
  X(22, ErrorBadCommand, ERROR_BAD_COMMAND, "device does not know the command")             \
  X(31, ErrorGenFailure, ERROR_GEN_FAILURE, "device not functioning")                       \
  X(87, ErrorInvalidParameter, ERROR_INVALID_PARAMETER, "invalid parameter")                \
  X(206, ErrorFilenameTooLong, ERROR_FILENAME_EXCED_RANGE, "file name too long")            \
  X(995, ErrorOperationAborted, ERROR_OPERATION_ABORTED, "operation aborted")               \
  X(1117, ErrorIoDevice, ERROR_IO_DEVICE, "I/O device error")                               \
  X(1121, ErrorCounterTimeout, ERROR_COUNTER_TIMEOUT, "time-out")                           \
  X(1167, ErrorDeviceNotConnected, ERROR_DEVICE_NOT_CONNECTED, "device not connected")      \
  X(10004, WsaInterrupted, WSAEINTR, "interrupted")                                         \
  X(10009, WsaBadHandle, WSAEBADF, "bad socket handle")                                     \
  X(10013, WsaAccessDenied, WSAEACCES, "permission denied")                                 \
  X(10014, WsaBadAddress, WSAEFAULT, "bad address")                                         \
  X(10022, WsaInvalidArgument, WSAEINVAL, "invalid argument")                               \
  X(10024, WsaTooManyOpenFiles, WSAEMFILE, "too many open files")                           \
  X(10035, WsaWouldBlock, WSAEWOULDBLOCK, "operation would block")                          \
  X(10036, WsaInProgress, WSAEINPROGRESS, "operation in progress")                          \
  X(10037, WsaAlready, WSAEALREADY, "operation already in progress")                        \
  X(10038, WsaNotSocket, WSAENOTSOCK, "not a socket")                                       \
  X(10039, WsaNoDestination, WSAEDESTADDRREQ, "destination address required")               \
  X(10040, WsaMessageTooLong, WSAEMSGSIZE, "message too long")                              \
  X(10041, WsaWrongProtocol, WSAEPROTOTYPE, "wrong protocol for the socket")                \
  X(10042, WsaBadProtocolOption, WSAENOPROTOOPT, "bad protocol option")                     \
  X(10043, WsaProtocolNotSupported, WSAEPROTONOSUPPORT, "protocol not supported")           \
  X(10044, WsaSocketTypeNotSupported, WSAESOCKTNOSUPPORT, "socket type not supported")      \
  X(10045, WsaOperationNotSupported, WSAEOPNOTSUPP, "operation not supported")              \
  X(10046, WsaProtocolFamilyNotSupported, WSAEPFNOSUPPORT, "protocol family not supported") \
  X(10047, WsaAddressFamilyNotSupported, WSAEAFNOSUPPORT, "address family not supported")   \
  X(10048, WsaAddressInUse, WSAEADDRINUSE, "address in use")                                \
  X(10049, WsaAddressNotAvailable, WSAEADDRNOTAVAIL, "address not available")               \
  X(10050, WsaNetworkDown, WSAENETDOWN, "network down")                                     \
  X(10051, WsaNetworkUnreachable, WSAENETUNREACH, "network unreachable")                    \
  X(10052, WsaNetworkReset, WSAENETRESET, "network reset")                                  \
  X(10053, WsaConnectionAborted, WSAECONNABORTED, "connection aborted")                     \
  X(10054, WsaConnectionReset, WSAECONNRESET, "connection reset")                           \
  X(10055, WsaNoBufferSpace, WSAENOBUFS, "no buffer space")                                 \
  X(10056, WsaAlreadyConnected, WSAEISCONN, "already connected")                            \
  X(10057, WsaNotConnected, WSAENOTCONN, "not connected")                                   \
  X(10058, WsaShutDown, WSAESHUTDOWN, "socket shut down")                                   \
  X(10059, WsaTooManyReferences, WSAETOOMANYREFS, "too many references")                    \
  X(10060, WsaTimedOut, WSAETIMEDOUT, "connection timed out")                               \
  X(10061, WsaConnectionRefused, WSAECONNREFUSED, "connection refused")                     \
  X(10062, WsaNameLoop, WSAELOOP, "too many levels of names")                               \
  X(10063, WsaNameTooLong, WSAENAMETOOLONG, "name too long")                                \
  X(10064, WsaHostDown, WSAEHOSTDOWN, "host down")                                          \
  X(10065, WsaHostUnreachable, WSAEHOSTUNREACH, "no route to host")                         \
  X(11001, WsaHostNotFound, WSAHOST_NOT_FOUND, "host not found")                            \
  X(11002, WsaTryAgain, WSATRY_AGAIN, "name server busy, try again")                        \
  X(11003, WsaNoRecovery, WSANO_RECOVERY, "name server failure")                            \
  X(11004, WsaNoData, WSANO_DATA, "no address for the name")

namespace dax::platform {

// platform::kErrorAccessDenied, platform::kWsaTimedOut and their kin.
#define DAX_SYSTEM_ERROR_CONSTANT(number, name, macro, text) \
  inline constexpr uint32_t k##name = number;
DAX_SYSTEM_ERRORS(DAX_SYSTEM_ERROR_CONSTANT)
#undef DAX_SYSTEM_ERROR_CONSTANT

// The first Windows Sockets number: below it lie the device errors.
inline constexpr uint32_t kFirstSocketError = 10000;

}  // namespace dax::platform
