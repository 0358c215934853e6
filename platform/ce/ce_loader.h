// The Windows CE system loader for the launcher: load a library, find an entry in it by its
// wide name, free it again. On Linux a library is an ELF shared object opened with dlopen.
#ifndef CE_LOADER_H
#define CE_LOADER_H

#include "ce_system.h"

typedef HINSTANCE HMODULE;
typedef void (*FARPROC)(void);

// A bare file name ("quorindelCore.dll") is looked for in the program's own folder first, then
// where the system loader looks; the working folder is never searched. A name with a folder in
// it is used as given. Null when the library is missing or cannot be loaded. Loading a library
// that is already loaded hands out the same module and counts one more reference.
HMODULE LoadLibraryW(LPCWSTR fileName);

// The entry of that name in a loaded library, or null (also for a module that is not loaded and
// for an ordinal in place of a name, which are not supported).
FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);

// Drops one reference; the library is unloaded with the last. FALSE for a module that is not loaded.
BOOL FreeLibrary(HMODULE module);

#endif
