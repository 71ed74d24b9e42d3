/* The in-process server's public interface for C and C++ clients: the
   automation types, the interfaces, the fixed identifiers, the four entry
   points of the library, the link trace, the trace file and the TCP waits.
   Installed as <DraveltAX/draveltax.h>. */
#ifndef DRAVELTAX_H
#define DRAVELTAX_H

#include "automation/automation_types.h"
#include "automation/guids.h"
#include "automation/ifunc.h"
#include "automation/interfaces.h"
#include "core/trace.h"
#include "core/trace_file.h"
#include "link/tcp_timeouts.h"

#if !defined(_WIN32)
#ifdef __cplusplus
extern "C" {
#endif

DAX_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
DAX_API HRESULT DllCanUnloadNow(void);
DAX_API HRESULT DllRegisterServer(void);
DAX_API HRESULT DllUnregisterServer(void);

#ifdef __cplusplus
}  // extern "C"
#endif
#endif /* !_WIN32 */

#endif
