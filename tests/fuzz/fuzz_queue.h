// A hostile or careless peer for the queue fuzz targets: makes a queue of this process's own
// prefix with sizes of its choosing, before the side under test opens it, and fills it.
#ifndef FUZZ_QUEUE_H
#define FUZZ_QUEUE_H

#include <stddef.h>
#include <stdint.h>

// Sets MSGQ_PREFIX to one unique to this process; the queues go again at exit.
void FuzzQueueInit(void);

// Removes the queue "/" + prefix + name, if there.
void FuzzQueueRemove(const char* name);

// Makes the queue with the peer's sizes, open for reading and writing, non-blocking.
// Returns the descriptor, or -1.
int FuzzQueueCreate(const char* name, long maxMessages, long messageSize);

// One message; 0 when the queue took it.
int FuzzQueueSend(int queue, const uint8_t* bytes, size_t count);

void FuzzQueueClose(int queue);

// Message sizes a peer may pick: ours (14), around it, and larger. Kept small: every queue
// counts against the user's message-queue memory, which the other tests share.
long FuzzQueuePickSize(uint8_t selector);

#endif
