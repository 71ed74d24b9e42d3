// The in-process server's entry points, as the system declares them.
#pragma once

#include <objbase.h>
#include <windows.h>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
