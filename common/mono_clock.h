// The monotonic clock in milliseconds, for deadlines of real waits (poll,
// connect). Logic behind the OS seam reads os().monotonic_ms() instead, which
// is this clock unless a test installed its own; this one serves the Linux
// implementations themselves and programs that have no seam (the relay).
#pragma once

#include <time.h>

inline long long mono_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
