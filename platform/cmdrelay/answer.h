// The relay's answer: one signed 32-bit integer in native byte order.
#pragma once

#include <stdint.h>

// Sends the answer without blocking and without SIGPIPE. Returns 0, or -1
// when the client is gone (it may have given up waiting) or its socket is full.
int answer_send(int fd, int32_t value);
