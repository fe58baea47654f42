#include "task.h"

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Instrumented builds use much larger stack frames; keep the tasks' small
// stacks from overflowing there. Release builds use the sizes as given.
size_t effective_stack(int stack_size) {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<size_t>(stack_size) * 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return static_cast<size_t>(stack_size) * 8;
#else
    return static_cast<size_t>(stack_size);
#endif
#else
    return static_cast<size_t>(stack_size);
#endif
}

}  // namespace

int create_task(const char *name, int priority, int reserved, int stack_size, task_entry entry,
                void *arg, int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8, int i9) {
    (void)name;
    (void)reserved;
    void *thread_arg = arg;
    task_args *block = nullptr;
    if (i9 > 0) {
        block = static_cast<task_args *>(calloc(1, sizeof(task_args)));
        if (block) {
            block->arg = arg;
            const int ints[9] = {i1, i2, i3, i4, i5, i6, i7, i8, i9};
            for (int i = 0; i < 9; i++) block->ints[i] = ints[i];
        }
        thread_arg = block;  // null when the allocation failed
    }

    // Refused attributes keep their defaults; the thread starts all the same.
    pthread_attr_t attr;
    struct sched_param param;
    memset(&param, 0, sizeof param);
    (void)pthread_attr_init(&attr);
    (void)pthread_attr_getschedparam(&attr, &param);
    (void)pthread_attr_setstacksize(&attr, effective_stack(stack_size));
    param.sched_priority = priority;
    (void)pthread_attr_setschedparam(&attr, &param);
    if (i9 != 0) (void)pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);

    pthread_t tid;
    int rc = pthread_create(&tid, &attr, entry, thread_arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        free(block);
        return 0;
    }
    return static_cast<int>(tid);
}
