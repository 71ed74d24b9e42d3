/* The trace file: every byte both ways on the link, the TCP connections and
   each method with its result, one line each, for a shop to send to support
   (the line format is in docs/trace-format.md). The data-transfer password
   is masked as in the link trace. A file that cannot be written never makes
   a method fail; the trace just stops growing.

   A client switches it on with DaxSetTraceFile, or without a code change by
   naming the file in the environment before the library loads:
     DRAVELTAX_TRACE_FILE=/var/log/till/dax.trace
     DRAVELTAX_TRACE_MAX_BYTES=1048576      (optional) */
#ifndef DRAVELTAX_TRACE_FILE_H
#define DRAVELTAX_TRACE_FILE_H

#include "core/dax_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The size a trace file reaches before it is renamed to FILE.1 (an older
   FILE.1 is dropped) and a fresh FILE begins. */
enum { DAX_TRACE_FILE_DEFAULT_MAX_BYTES = 8 * 1024 * 1024 };

/* Appends the trace to the file at path from now on; a null or empty path
   closes the file. max_bytes <= 0 takes the default; a limit below 4096
   bytes is raised to 4096. Returns 0, or the system's error number when the
   file cannot be opened (the trace is then off). */
DAX_API int DaxSetTraceFile(const char* path, long long max_bytes);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
