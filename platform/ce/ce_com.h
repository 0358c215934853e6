// The COM run-time for the launcher: per-thread initialisation and uninitialisation.
// Nothing else of COM is needed; the count per thread is what the real run-time keeps too.
#ifndef CE_COM_H
#define CE_COM_H

#include "ce_system.h"

typedef int32_t HRESULT;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)                    // already initialised on this thread
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u) // initialised before with the other model

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

// The first call on a thread returns S_OK, every further call with the same model S_FALSE; each
// of them is to be balanced by one CoUninitialize. A call with the other model changes nothing
// and returns RPC_E_CHANGED_MODE; a non-null reserved argument returns E_INVALIDARG.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);

// Undoes one successful CoInitializeEx of the calling thread; without one it does nothing.
void CoUninitialize(void);

// How many successful CoInitializeEx calls of the calling thread are not yet undone. Unmangled so
// that a loaded library can find it by name in the program (the sample core library does).
extern "C" DWORD ce_CoInitCount(void);

#endif
