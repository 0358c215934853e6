// The speech kit's file-stream extension (st_): a reader over a file named by an instrument
// path, handed to lh_CreateAcMod and lh_CreateCtx as an interface record and an instance.
#ifndef KIT_STREAM_H
#define KIT_STREAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ST_STREAM_INTERFACE {
    // Reads up to size bytes into pBuffer; *pRead gets the count (0 at the end). 0 on success.
    int (*pfRead)(uintptr_t streamInstance, void* pBuffer, size_t size, size_t* pRead);
    // Total size of the stream in bytes. 0 on success.
    int (*pfSize)(uintptr_t streamInstance, size_t* pSize);
    // Moves the read position to offset bytes from the start. 0 on success.
    int (*pfSeek)(uintptr_t streamInstance, size_t offset);
    // Releases the instance; the kit calls it when it takes the stream over and is done with it.
    int (*pfClose)(uintptr_t streamInstance);
} ST_STREAM_INTERFACE;

// Opens path (an instrument path such as "\System\models\x.dat", mapped like every instrument
// path) for reading. 0 on success (record and instance filled), else an error code.
int st_CreateStreamReaderFromFile(const char* path, ST_STREAM_INTERFACE* pInterface, uintptr_t* pStreamInstance);

#ifdef __cplusplus
}
#endif

#endif
