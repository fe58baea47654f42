/*
 * Wraps select and bind so that callers deal in milliseconds and host-order ports.
 */
#include "sock.h"

#include <netinet/in.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>

int sock_wait_readable(int fd, unsigned timeout_ms) {
    // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set.
    if (fd < 0 || fd >= FD_SETSIZE) return -1;
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    // 2500 ms becomes 2 s and 500000 us.
    struct timeval tv = {static_cast<time_t>(timeout_ms / 1000),
                         static_cast<suseconds_t>(timeout_ms % 1000) * 1000};
    int n = select(fd + 1, &rd, nullptr, nullptr, &tv);
    // A signal that interrupts select also ends up here.
    if (n < 0) return -1;
    return n > 0 ? 1 : 0;
}

int sock_bind_any(int fd, uint16_t port) {
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    return bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0 ? 0 : -1;
}
