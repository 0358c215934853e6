// The Windows CE system library as the recognizer uses it: process command line, sleep,
// folders and attributes, last error, debug output, and files named by instrument paths.
#ifndef CE_SYSTEM_H
#define CE_SYSTEM_H

#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

typedef uint32_t DWORD;
typedef int BOOL;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef wchar_t WCHAR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_TIMEOUT 1460u

#define FILE_ATTRIBUTE_HIDDEN 0x2u

// The process command line without the program's name, or null when the process has none.
LPCWSTR GetCommandLineW(void);

void Sleep(DWORD milliseconds);

// Folder and attribute calls take instrument paths ("\Tamrose Flash\voice").
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// Attributes of a folder or file, or 0xFFFFFFFF when it has none or is missing.
DWORD GetFileAttributesW(LPCWSTR path);

// The calling thread's last-error value.
DWORD GetLastError(void);
void SetLastError(DWORD error);

// The system's debug output (standard error here).
void OutputDebugStringW(LPCWSTR text);

// Opens a file by an 8-bit path with a standard mode text. An absolute instrument path
// ("\Tamrose Flash\voice\results.bin") is mapped under the instrument root; any other path is
// used as it stands (relative to the working folder).
FILE* ce_fopen(const char* path, const char* mode);

// Writes the host path of an instrument path into out (at most outSize bytes with the NUL).
// 0 on success, 1 when it does not fit.
int ce_MapPath(const char* path, char* out, size_t outSize);

// For the platform's other parts (file system, speech kit, audio input), which report their own
// failures on the debug output: one line, formatted as by printf, ended here.
void ce_DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For the program's thin main: hands the process arguments to the system layer.
void ce_SetProcessArgs(int argc, char** argv);

#endif
