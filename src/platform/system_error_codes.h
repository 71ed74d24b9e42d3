// The Windows system error numbers the driver reports or compares with,
// written once: the device errors of files and serial ports (below 2048, so
// they fit the low eleven bits of the serial link's 0xF000 | error codes) and
// the Windows Sockets numbers of the TCP link. On Linux the numbers are
// ours to produce (system_error.cpp maps errno to them); on Windows the
// system gives them, and a check there holds the table to the system's own
// macros.
#pragma once

#include <cstdint>

// X(number, Name, WINDOWS_MACRO, (errno values), "short English text for people")
// The errno values are those Linux reports the number for: a device error
// for a file or serial port, a Windows Sockets number for a socket. EWOULDBLOCK
// on a port is a lock held by another open of it; EPIPE on a socket is a peer
// gone, which Windows reports as a reset. Any other errno is a device that is
// not functioning.
// clang-format off
#define DAX_SYSTEM_ERRORS(X) \
  X(1,     ErrorInvalidFunction,          ERROR_INVALID_FUNCTION,     (ENOTTY),                                           "invalid function") \
  X(2,     ErrorFileNotFound,             ERROR_FILE_NOT_FOUND,       (ENOENT, ENXIO, ENODEV),                            "no such file or device") \
  X(3,     ErrorPathNotFound,             ERROR_PATH_NOT_FOUND,       (ENOTDIR),                                          "path not found") \
  X(4,     ErrorTooManyOpenFiles,         ERROR_TOO_MANY_OPEN_FILES,  (EMFILE, ENFILE),                                   "too many open files") \
  X(5,     ErrorAccessDenied,             ERROR_ACCESS_DENIED,        (EACCES, EPERM, EBUSY, EWOULDBLOCK, EISDIR, EROFS), "access denied") \
  X(6,     ErrorInvalidHandle,            ERROR_INVALID_HANDLE,       (EBADF),                                            "invalid handle") \
  X(8,     ErrorNotEnoughMemory,          ERROR_NOT_ENOUGH_MEMORY,    (ENOMEM),                                           "not enough memory") \
  X(21,    ErrorNotReady,                 ERROR_NOT_READY,            (),                                                 "device not ready") \
  X(22,    ErrorBadCommand,               ERROR_BAD_COMMAND,          (),                                                 "device does not know the command") \
  X(31,    ErrorGenFailure,               ERROR_GEN_FAILURE,          (),                                                 "device not functioning") \
  X(87,    ErrorInvalidParameter,         ERROR_INVALID_PARAMETER,    (EINVAL),                                           "invalid parameter") \
  X(206,   ErrorFilenameTooLong,          ERROR_FILENAME_EXCED_RANGE, (ENAMETOOLONG),                                     "file name too long") \
  X(995,   ErrorOperationAborted,         ERROR_OPERATION_ABORTED,    (),                                                 "operation aborted") \
  X(1117,  ErrorIoDevice,                 ERROR_IO_DEVICE,            (EIO),                                              "I/O device error") \
  X(1121,  ErrorCounterTimeout,           ERROR_COUNTER_TIMEOUT,      (ETIMEDOUT),                                        "time-out") \
  X(1167,  ErrorDeviceNotConnected,       ERROR_DEVICE_NOT_CONNECTED, (),                                                 "device not connected") \
  X(10004, WsaInterrupted,                WSAEINTR,                   (EINTR),                                            "interrupted") \
  X(10009, WsaBadHandle,                  WSAEBADF,                   (EBADF),                                            "bad socket handle") \
  X(10013, WsaAccessDenied,               WSAEACCES,                  (EACCES),                                           "permission denied") \
  X(10014, WsaBadAddress,                 WSAEFAULT,                  (EFAULT),                                           "bad address") \
  X(10022, WsaInvalidArgument,            WSAEINVAL,                  (EINVAL),                                           "invalid argument") \
  X(10024, WsaTooManyOpenFiles,           WSAEMFILE,                  (EMFILE, ENFILE),                                   "too many open files") \
  X(10035, WsaWouldBlock,                 WSAEWOULDBLOCK,             (EWOULDBLOCK),                                      "operation would block") \
  X(10036, WsaInProgress,                 WSAEINPROGRESS,             (EINPROGRESS),                                      "operation in progress") \
  X(10037, WsaAlready,                    WSAEALREADY,                (EALREADY),                                         "operation already in progress") \
  X(10038, WsaNotSocket,                  WSAENOTSOCK,                (ENOTSOCK),                                         "not a socket") \
  X(10039, WsaNoDestination,              WSAEDESTADDRREQ,            (EDESTADDRREQ),                                     "destination address required") \
  X(10040, WsaMessageTooLong,             WSAEMSGSIZE,                (EMSGSIZE),                                         "message too long") \
  X(10041, WsaWrongProtocol,              WSAEPROTOTYPE,              (EPROTOTYPE),                                       "wrong protocol for the socket") \
  X(10042, WsaBadProtocolOption,          WSAENOPROTOOPT,             (ENOPROTOOPT),                                      "bad protocol option") \
  X(10043, WsaProtocolNotSupported,       WSAEPROTONOSUPPORT,         (EPROTONOSUPPORT),                                  "protocol not supported") \
  X(10044, WsaSocketTypeNotSupported,     WSAESOCKTNOSUPPORT,         (ESOCKTNOSUPPORT),                                  "socket type not supported") \
  X(10045, WsaOperationNotSupported,      WSAEOPNOTSUPP,              (EOPNOTSUPP),                                       "operation not supported") \
  X(10046, WsaProtocolFamilyNotSupported, WSAEPFNOSUPPORT,            (EPFNOSUPPORT),                                     "protocol family not supported") \
  X(10047, WsaAddressFamilyNotSupported,  WSAEAFNOSUPPORT,            (EAFNOSUPPORT),                                     "address family not supported") \
  X(10048, WsaAddressInUse,               WSAEADDRINUSE,              (EADDRINUSE),                                       "address in use") \
  X(10049, WsaAddressNotAvailable,        WSAEADDRNOTAVAIL,           (EADDRNOTAVAIL),                                    "address not available") \
  X(10050, WsaNetworkDown,                WSAENETDOWN,                (ENETDOWN),                                         "network down") \
  X(10051, WsaNetworkUnreachable,         WSAENETUNREACH,             (ENETUNREACH),                                      "network unreachable") \
  X(10052, WsaNetworkReset,               WSAENETRESET,               (ENETRESET),                                        "network reset") \
  X(10053, WsaConnectionAborted,          WSAECONNABORTED,            (ECONNABORTED),                                     "connection aborted") \
  X(10054, WsaConnectionReset,            WSAECONNRESET,              (ECONNRESET, EPIPE),                                "connection reset") \
  X(10055, WsaNoBufferSpace,              WSAENOBUFS,                 (ENOBUFS, ENOMEM),                                  "no buffer space") \
  X(10056, WsaAlreadyConnected,           WSAEISCONN,                 (EISCONN),                                          "already connected") \
  X(10057, WsaNotConnected,               WSAENOTCONN,                (ENOTCONN),                                         "not connected") \
  X(10058, WsaShutDown,                   WSAESHUTDOWN,               (ESHUTDOWN),                                        "socket shut down") \
  X(10059, WsaTooManyReferences,          WSAETOOMANYREFS,            (ETOOMANYREFS),                                     "too many references") \
  X(10060, WsaTimedOut,                   WSAETIMEDOUT,               (ETIMEDOUT),                                        "connection timed out") \
  X(10061, WsaConnectionRefused,          WSAECONNREFUSED,            (ECONNREFUSED),                                     "connection refused") \
  X(10062, WsaNameLoop,                   WSAELOOP,                   (ELOOP),                                            "too many levels of names") \
  X(10063, WsaNameTooLong,                WSAENAMETOOLONG,            (ENAMETOOLONG),                                     "name too long") \
  X(10064, WsaHostDown,                   WSAEHOSTDOWN,               (EHOSTDOWN),                                        "host down") \
  X(10065, WsaHostUnreachable,            WSAEHOSTUNREACH,            (EHOSTUNREACH),                                     "no route to host") \
  X(11001, WsaHostNotFound,               WSAHOST_NOT_FOUND,          (),                                                 "host not found") \
  X(11002, WsaTryAgain,                   WSATRY_AGAIN,               (),                                                 "name server busy, try again") \
  X(11003, WsaNoRecovery,                 WSANO_RECOVERY,             (),                                                 "name server failure") \
  X(11004, WsaNoData,                     WSANO_DATA,                 (),                                                 "no address for the name")
// clang-format on

namespace dax::platform {

// platform::kErrorAccessDenied, platform::kWsaTimedOut and their kin.
#define DAX_SYSTEM_ERROR_CONSTANT(number, name, macro, errnos, text) \
  inline constexpr uint32_t k##name = number;
DAX_SYSTEM_ERRORS(DAX_SYSTEM_ERROR_CONSTANT)
#undef DAX_SYSTEM_ERROR_CONSTANT

// The first Windows Sockets number: below it lie the device errors.
inline constexpr uint32_t kFirstSocketError = 10000;

// The serial link reports a device error as its number in the low eleven
// bits under one of two families: opening, setting up, closing and writing
// fail as kSerialFailure | error, reading as kSerialReadFailure | error.
inline constexpr int32_t kSerialFailure = 0xF000;
inline constexpr int32_t kSerialReadFailure = 0xF800;
inline constexpr uint32_t kSerialErrorBits = 0x7FF;

}  // namespace dax::platform
