// Starting the long-lived tasks of a daemon as POSIX threads.
#pragma once

#include <stdint.h>

// Argument block handed to a task when the ninth integer is positive:
// word 0 the caller's argument pointer, words 1 to 9 the nine integers.
struct task_args {
    void *arg;
    int32_t ints[9];
};

typedef void *(*task_entry)(void *);

// Starts a thread with the given priority and stack size. Returns the thread
// id as an int, or 0 when the thread could not be created. The name is the
// caller's bookkeeping; threads are never joined.
int create_task(const char *name, int priority, int reserved, int stack_size, task_entry entry,
                void *arg, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8, int i9);
