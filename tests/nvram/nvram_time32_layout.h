// Fields of a struct stat as SQLite's own build sees it (32-bit time on a
// 32-bit target), read from outside the tests' 64-bit-time build.
#pragma once

#include <stdint.h>

struct Time32Decoded {
    uint64_t ino;
    unsigned mode;
    int64_t size;
    int64_t mtime;
    long mtime_nsec;
};

void time32_test_decode(const void *buf, Time32Decoded *out);
// The largest time that struct holds.
int64_t time32_test_time_max(void);
