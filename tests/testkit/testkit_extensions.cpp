// The test kit's private heap (ph_) and stream reader (st_): recorded, able to fail, and
// without files behind the streams.
#include <stdlib.h>

#include "testkit_internal.h"

// The single heap instance handed out; ph_CloseWin32PrivateHeap records "heap" for it and the
// number for any other value.
enum { TestKitHeapInstance = 0x4EA9 };

// The heap entries ignore the instance and use the C library directly.
static void* HeapMalloc(uintptr_t heapInstance, size_t size)
{
    (void)heapInstance;
    return malloc(size);
}

static void* HeapCalloc(uintptr_t heapInstance, size_t count, size_t size)
{
    (void)heapInstance;
    return calloc(count, size);
}

static void* HeapRealloc(uintptr_t heapInstance, void* p, size_t size)
{
    (void)heapInstance;
    return realloc(p, size);
}

static void HeapFree(uintptr_t heapInstance, void* p)
{
    (void)heapInstance;
    free(p);
}

// Streams have nothing behind them: every read succeeds with zero bytes and the size is always
// zero.
static int StreamRead(uintptr_t streamInstance, void* pBuffer, size_t size, size_t* pRead)
{
    (void)streamInstance;
    (void)pBuffer;
    (void)size;
    *pRead = 0;
    return 0;
}

static int StreamSize(uintptr_t streamInstance, size_t* pSize)
{
    (void)streamInstance;
    *pSize = 0;
    return 0;
}

// Only offset 0 is a valid position in an empty stream, so every other seek gives 1.
static int StreamSeek(uintptr_t streamInstance, size_t offset)
{
    (void)streamInstance;
    return offset == 0 ? 0 : 1;
}

static int StreamClose(uintptr_t streamInstance)
{
    (void)streamInstance;
    return 0;
}

extern "C" {

int ph_CreateWin32PrivateHeap(PH_HEAP_INTERFACE* pInterface, uintptr_t* pHeapInstance)
{
    int fail = TkEnter("ph_CreateWin32PrivateHeap", "");
    if (fail != 0) {
        return fail;
    }
    *pInterface = PH_HEAP_INTERFACE{HeapMalloc, HeapCalloc, HeapRealloc, HeapFree};
    *pHeapInstance = TestKitHeapInstance;
    return 0;
}

int ph_CloseWin32PrivateHeap(uintptr_t* pHeapInstance)
{
    // A failing close leaves the instance as it was.
    int fail = TkEnter("ph_CloseWin32PrivateHeap", *pHeapInstance == TestKitHeapInstance ? "heap" : TkNumber((long long)*pHeapInstance));
    if (fail != 0) {
        return fail;
    }
    *pHeapInstance = 0;
    return 0;
}

int st_CreateStreamReaderFromFile(const char* path, ST_STREAM_INTERFACE* pInterface, uintptr_t* pStreamInstance)
{
    // The incoming instance is read and recorded before it is written, so pStreamInstance must
    // point at a set value.
    int fail = TkEnter("st_CreateStreamReaderFromFile", TkArgs({path != nullptr ? path : "<none>",
                                                                 TkNumber((long long)*pStreamInstance)}));
    if (fail != 0) {
        return fail;
    }
    *pInterface = ST_STREAM_INTERFACE{StreamRead, StreamSize, StreamSeek, StreamClose};
    *pStreamInstance = (uintptr_t)++Tk().streamSerial;
    return 0;
}

}  // extern "C"
