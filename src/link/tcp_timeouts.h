/* The TCP link's waits, outside IFunc: the register's own interface has no
   way to shorten them, and a till cannot wait the default three attempts of
   40 s each for a silent register. A method over TCP waits at most
   attempts x (connect + answer), three attempts at most. */
#ifndef DRAVELTAX_TCP_TIMEOUTS_H
#define DRAVELTAX_TCP_TIMEOUTS_H

/* Free of the automation types: on Windows they bring in the system's
   headers, whose macros rename functions. */
#include "core/dax_api.h"
#include "core/tcp_wait_defaults.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets, for the whole process, the wait for a connection and the wait for
   one attempt's send and answer, in milliseconds. Returns 0, or 87 (nothing
   changed) when either is below 1. */
DAX_API int DaxSetTcpTimeouts(int connect_ms, int answer_ms);

/* Reads the current waits; either pointer may be null. */
DAX_API void DaxGetTcpTimeouts(int* connect_ms, int* answer_ms);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
