/*
 * Sends one result, retrying only when a signal interrupts; a partial send counts as failure.
 */
#include "answer.h"

#include <errno.h>
#include <sys/socket.h>

int answer_send(int fd, int32_t value) {
    ssize_t n;
    do {
        n = send(fd, &value, sizeof value, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof value) ? 0 : -1;
}
