// Socket steps shared by the programs' Linux seams.
#pragma once

#include <stdint.h>

// 1 when fd is readable (data, EOF or error) within timeout_ms, 0 on
// timeout, -1 on failure (fd beyond what select can watch included).
int sock_wait_readable(int fd, unsigned timeout_ms);

// Binds an IPv4 socket to every address and port (host order; 0 = any): 0,
// or -1 with errno set.
int sock_bind_any(int fd, uint16_t port);
