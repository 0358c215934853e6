// The kit's private heap (ph_) over malloc. Every block is linked into its heap, so that a
// pointer not from the heap is refused instead of freed, and closing the heap frees whatever
// the kit left in it. Used from one thread, like the rest of the kit.
#include "kit_heap.h"

#include <stdlib.h>
#include <string.h>

enum {
    PH_ERROR_ARGUMENT = 1,
    PH_ERROR_MEMORY = 2,
    PH_ERROR_INSTANCE = 3
};

typedef struct HeapBlock {
    struct HeapBlock* pPrev;
    struct HeapBlock* pNext;
    size_t size;
    // Keeps the user part aligned for any type.
    max_align_t align[];
} HeapBlock;

typedef struct PrivateHeap {
    HeapBlock* pBlocks;
    size_t nbrBlocks;
    struct PrivateHeap* pNext;
} PrivateHeap;

static PrivateHeap* liveHeaps = NULL;

static PrivateHeap* FindHeap(uintptr_t instance)
{
    for (PrivateHeap* p = liveHeaps; p != NULL; p = p->pNext) {
        if ((uintptr_t)p == instance) {
            return p;
        }
    }
    return NULL;
}

// The block of a pointer handed out by this heap, or null for any other pointer. Walking the
// list (instead of reading a header in front of p) keeps a foreign pointer from being read.
static HeapBlock* FindBlock(PrivateHeap* pHeap, void* p)
{
    for (HeapBlock* b = pHeap->pBlocks; b != NULL; b = b->pNext) {
        if ((void*)b->align == p) {
            return b;
        }
    }
    return NULL;
}

static void Link(PrivateHeap* pHeap, HeapBlock* b)
{
    b->pPrev = NULL;
    b->pNext = pHeap->pBlocks;
    if (pHeap->pBlocks != NULL) {
        pHeap->pBlocks->pPrev = b;
    }
    pHeap->pBlocks = b;
    pHeap->nbrBlocks++;
}

static void Unlink(PrivateHeap* pHeap, HeapBlock* b)
{
    if (b->pPrev != NULL) {
        b->pPrev->pNext = b->pNext;
    } else {
        pHeap->pBlocks = b->pNext;
    }
    if (b->pNext != NULL) {
        b->pNext->pPrev = b->pPrev;
    }
    pHeap->nbrBlocks--;
}

static void* HeapMalloc(uintptr_t instance, size_t size)
{
    PrivateHeap* pHeap = FindHeap(instance);
    if (pHeap == NULL || size > (size_t)-1 - sizeof(HeapBlock)) {
        return NULL;
    }
    HeapBlock* b = (HeapBlock*)malloc(sizeof(HeapBlock) + size);
    if (b == NULL) {
        return NULL;
    }
    b->size = size;
    Link(pHeap, b);
    return b->align;
}

static void* HeapCalloc(uintptr_t instance, size_t count, size_t size)
{
    if (size != 0 && count > (size_t)-1 / size) {
        return NULL;
    }
    void* p = HeapMalloc(instance, count * size);
    if (p != NULL) {
        memset(p, 0, count * size);
    }
    return p;
}

static void HeapFree(uintptr_t instance, void* p)
{
    PrivateHeap* pHeap = FindHeap(instance);
    if (pHeap == NULL || p == NULL) {
        return;
    }
    HeapBlock* b = FindBlock(pHeap, p);
    if (b == NULL) {
        return;
    }
    Unlink(pHeap, b);
    free(b);
}

// realloc's rules: a null pointer allocates; a size of 0 frees and gives null; on failure the
// old block stays as it was. A pointer that is not from this heap gives null and is left alone.
static void* HeapRealloc(uintptr_t instance, void* p, size_t size)
{
    if (p == NULL) {
        return HeapMalloc(instance, size);
    }
    PrivateHeap* pHeap = FindHeap(instance);
    if (pHeap == NULL) {
        return NULL;
    }
    HeapBlock* b = FindBlock(pHeap, p);
    if (b == NULL) {
        return NULL;
    }
    if (size == 0) {
        Unlink(pHeap, b);
        free(b);
        return NULL;
    }
    if (size > (size_t)-1 - sizeof(HeapBlock)) {
        return NULL;
    }
    Unlink(pHeap, b);
    HeapBlock* grown = (HeapBlock*)realloc(b, sizeof(HeapBlock) + size);
    if (grown == NULL) {
        Link(pHeap, b);
        return NULL;
    }
    grown->size = size;
    Link(pHeap, grown);
    return grown->align;
}

int ph_CreateWin32PrivateHeap(PH_HEAP_INTERFACE* pInterface, uintptr_t* pHeapInstance)
{
    if (pInterface == NULL || pHeapInstance == NULL) {
        return PH_ERROR_ARGUMENT;
    }
    PrivateHeap* pHeap = (PrivateHeap*)calloc(1, sizeof *pHeap);
    if (pHeap == NULL) {
        return PH_ERROR_MEMORY;
    }
    pHeap->pNext = liveHeaps;
    liveHeaps = pHeap;
    pInterface->pfMalloc = HeapMalloc;
    pInterface->pfCalloc = HeapCalloc;
    pInterface->pfRealloc = HeapRealloc;
    pInterface->pfFree = HeapFree;
    *pHeapInstance = (uintptr_t)pHeap;
    return 0;
}

int ph_CloseWin32PrivateHeap(uintptr_t* pHeapInstance)
{
    if (pHeapInstance == NULL) {
        return PH_ERROR_ARGUMENT;
    }
    PrivateHeap* pHeap = FindHeap(*pHeapInstance);
    if (pHeap == NULL) {
        return PH_ERROR_INSTANCE;
    }
    while (pHeap->pBlocks != NULL) {
        HeapBlock* b = pHeap->pBlocks;
        Unlink(pHeap, b);
        free(b);
    }
    PrivateHeap** ppLink = &liveHeaps;
    while (*ppLink != pHeap) {
        ppLink = &(*ppLink)->pNext;
    }
    *ppLink = pHeap->pNext;
    free(pHeap);
    *pHeapInstance = 0;
    return 0;
}
