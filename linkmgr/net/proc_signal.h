// What /proc tells of a process's pending signals and scheduling state, read
// from the text the kernel writes (pure, no effects).
#pragma once

#include <stddef.h>
#include <stdint.h>

// /proc/PID/status: the signals pending for the task ("SigPnd") and for the
// whole process ("ShdPnd"), or'ed; signal N is bit N-1. 0, or -1 when either
// line is missing or its value is not 1 to 16 hex digits.
int proc_status_pending(const char *buf, size_t len, uint64_t *ret_mask);

// /proc/PID/stat: the state letter ('S', 'R', 'D', ...) after the command
// name, which may hold blanks and parentheses itself (the last ')' ends it).
// 0, or -1 when the text has no such letter.
int proc_stat_state(const char *buf, size_t len, char *ret_state);

// Bit of signal sig in a pending mask (as the kernel's sigmask()).
inline uint64_t proc_signal_bit(int sig) {
    return (sig >= 1 && sig <= 64) ? (uint64_t)1 << (sig - 1) : 0;
}
