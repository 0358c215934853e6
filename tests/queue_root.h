// The queue-name root of a test run. scripts/test gives each run one of its own in
// MSGQ_PREFIX_ROOT and every queue prefix a test makes begins with it, so that two runs on one
// machine never share a queue and each run removes only its own leftovers. Empty when unset.
#ifndef TESTS_QUEUE_ROOT_H
#define TESTS_QUEUE_ROOT_H

#include <stdlib.h>

static inline const char* TestQueueRoot(void)
{
    const char* root = getenv("MSGQ_PREFIX_ROOT");
    return root != NULL ? root : "";
}

#endif
