// The system loader stand-in on dlopen/dlsym/dlclose. Modules handed out are remembered, so that
// a module that was never loaded (or is already freed) gets a clean failure instead of a crash.
#include "ce_loader.h"
#include "ce_internal.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_LOADED_MODULES 64

typedef struct LoadedModule {
    void* library;        // dlopen's handle, also the HMODULE we hand out
    unsigned references;  // LoadLibraryW calls not yet balanced by FreeLibrary
} LoadedModule;

static LoadedModule loadedModules[MAX_LOADED_MODULES];
static pthread_mutex_t loadedModulesLock = PTHREAD_MUTEX_INITIALIZER;

// UTF-8 of a wide text into out (with its NUL). 0 on success; 1 when it does not fit or holds
// something that is no character: a name is refused rather than loaded under a '?' stand-in.
static int WideToUtf8(LPCWSTR text, char* out, size_t outSize)
{
    for (LPCWSTR p = text; *p != L'\0'; p++) {
        uint32_t c = (uint32_t)*p;
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return 1;
    }
    return ce_WideToUtf8(text, out, outSize);
}

// dir + "/" + name into out. 0 on success, 1 when it does not fit.
static int JoinPath(const char* dir, size_t dirLength, const char* name, char* out, size_t outSize)
{
    size_t nameLength = strlen(name);
    if (dirLength + 1 + nameLength + 1 > outSize)
        return 1;
    memcpy(out, dir, dirLength);
    out[dirLength] = '/';
    memcpy(out + dirLength + 1, name, nameLength + 1);
    return 0;
}

// The program's own folder, from the link the kernel keeps to the running executable.
static int OwnFolder(char* out, size_t outSize)
{
    ssize_t length = readlink("/proc/self/exe", out, outSize - 1);
    if (length <= 0 || (size_t)length >= outSize - 1)
        return 1;
    out[length] = '\0';
    char* slash = strrchr(out, '/');
    if (slash == NULL)
        return 1;
    *slash = '\0';
    return 0;
}

// The system loader also searches the folders of LD_LIBRARY_PATH, where an empty or relative
// entry means (a folder under) the working folder. Such a search may only go ahead when no file
// of that name lies there. $ORIGIN is the program's folder; other tokens ($LIB, $PLATFORM) expand
// to relative names we do not follow, so an entry starting with one stops the search.
// Whether an entry of length bytes starts with the loader's $ORIGIN or ${ORIGIN} as a whole token.
static int IsOriginToken(const char* entry, size_t length)
{
    size_t token = 0;
    if (length >= 7 && strncmp(entry, "$ORIGIN", 7) == 0)
        token = 7;
    else if (length >= 9 && strncmp(entry, "${ORIGIN}", 9) == 0)
        token = 9;
    return token > 0 && (token == length || entry[token] == '/');
}

static int SystemSearchReachesWorkingFolder(const char* name)
{
    const char* list = getenv("LD_LIBRARY_PATH");
    if (list == NULL || *list == '\0')
        return 0;
    for (;;) {
        size_t length = strcspn(list, ":;");
        int absolute = length > 0 && (list[0] == '/' || IsOriginToken(list, length));
        if (!absolute) {
            if (length > 0 && list[0] == '$')
                return 1;
            char candidate[PATH_MAX];
            const char* file = name;
            if (length > 0) {
                if (JoinPath(list, length, name, candidate, sizeof candidate) != 0)
                    return 1;
                file = candidate;
            }
            if (access(file, F_OK) == 0)
                return 1;
        }
        if (list[length] == '\0')
            return 0;
        list += length + 1;
    }
}

static HMODULE Remember(void* library)
{
    pthread_mutex_lock(&loadedModulesLock);
    LoadedModule* freeSlot = NULL;
    for (int i = 0; i < MAX_LOADED_MODULES; i++) {
        if (loadedModules[i].library == library) {
            loadedModules[i].references++;
            pthread_mutex_unlock(&loadedModulesLock);
            return (HMODULE)library;
        }
        if (loadedModules[i].library == NULL && freeSlot == NULL)
            freeSlot = &loadedModules[i];
    }
    if (freeSlot != NULL) {
        freeSlot->library = library;
        freeSlot->references = 1;
    }
    pthread_mutex_unlock(&loadedModulesLock);
    if (freeSlot == NULL) {
        dlclose(library);
        return NULL;
    }
    return (HMODULE)library;
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    char name[PATH_MAX];
    if (fileName == NULL || WideToUtf8(fileName, name, sizeof name) != 0 || name[0] == '\0')
        return NULL;

    void* library = NULL;
    if (strchr(name, '/') != NULL) {
        library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    } else {
        char folder[PATH_MAX];
        char candidate[PATH_MAX];
        if (OwnFolder(folder, sizeof folder) == 0
            && JoinPath(folder, strlen(folder), name, candidate, sizeof candidate) == 0
            && access(candidate, F_OK) == 0) {
            // The file in our own folder is the one meant, even when it will not load.
            library = dlopen(candidate, RTLD_NOW | RTLD_LOCAL);
        } else if (!SystemSearchReachesWorkingFolder(name)) {
            library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (library == NULL)
        return NULL;
    return Remember(library);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName)
{
    // Names below 0x10000 are ordinals on the instrument; they are not pointers to read.
    char name[256];
    if (module == NULL || (uintptr_t)procName < 0x10000 || WideToUtf8(procName, name, sizeof name) != 0)
        return NULL;
    void* entry = NULL;
    pthread_mutex_lock(&loadedModulesLock);
    for (int i = 0; i < MAX_LOADED_MODULES; i++) {
        if (loadedModules[i].library == module) {
            entry = dlsym(module, name);
            break;
        }
    }
    pthread_mutex_unlock(&loadedModulesLock);
    FARPROC proc;
    memcpy(&proc, &entry, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE module)
{
    void* unload = NULL;
    pthread_mutex_lock(&loadedModulesLock);
    for (int i = 0; i < MAX_LOADED_MODULES; i++) {
        if (module != NULL && loadedModules[i].library == module) {
            unload = module;
            if (--loadedModules[i].references == 0)
                loadedModules[i].library = NULL;
            break;
        }
    }
    pthread_mutex_unlock(&loadedModulesLock);
    if (unload == NULL)
        return FALSE;
    // dlopen counts references too: each of ours holds one of its own.
    return dlclose(unload) == 0 ? TRUE : FALSE;
}
