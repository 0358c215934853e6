// The speech kit's private-heap extension (ph_): a heap the kit allocates from, handed to
// lh_InitBase and lh_InitAsr as an interface record and an instance.
#ifndef KIT_HEAP_H
#define KIT_HEAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PH_HEAP_INTERFACE {
    void* (*pfMalloc)(uintptr_t heapInstance, size_t size);
    void* (*pfCalloc)(uintptr_t heapInstance, size_t count, size_t size);
    void* (*pfRealloc)(uintptr_t heapInstance, void* p, size_t size);
    void (*pfFree)(uintptr_t heapInstance, void* p);
} PH_HEAP_INTERFACE;

// 0 on success (record and instance filled, instance never 0), else an error code.
int ph_CreateWin32PrivateHeap(PH_HEAP_INTERFACE* pInterface, uintptr_t* pHeapInstance);
// 0 on success (instance set to 0), else an error code.
int ph_CloseWin32PrivateHeap(uintptr_t* pHeapInstance);

#ifdef __cplusplus
}
#endif

#endif
