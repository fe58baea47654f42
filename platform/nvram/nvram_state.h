// Per-thread and process-wide state of the store.
//
// Every thread has its own SQLite connection, cache and ring of result
// buffers, made at its first call and closed when the thread ends. fork()
// waits until no thread is inside SQLite (NvramOp), and the child closes its
// copies of the parent's connections at once and opens its own when used.
#pragma once

#include <stdint.h>

#include <string>

#include "nvram.h"
#include "nvram_cache.h"
#include "nvram_db.h"

struct NvramThread {
    bool open = false;
    unsigned config_gen = 0; // paths the connection was opened for
    NvramDb db;
    uint32_t *seq = nullptr; // change counter; mapped whenever open
    std::string persistent;
    NvramCache cache;
    std::string scratch;
    std::string ring[NVRAM_RESULT_RING];
    unsigned ring_next = 0;
};

// This thread's state, made on first use; NULL (errno ENOMEM) when it cannot be.
NvramThread *nvram_state_thread(void);

// Open, and still for the current paths: its cache may be used.
bool nvram_state_current(const NvramThread *t);

// Opens t's connection (and on first use the running store) unless current.
// Only inside an NvramOp.
int nvram_state_open(NvramThread *t);

// A stretch of SQLite use; fork() waits for all of them to end.
struct NvramOp {
    NvramOp();
    ~NvramOp();
    NvramOp(const NvramOp &) = delete;
    NvramOp &operator=(const NvramOp &) = delete;
};
