/*
 * Performs one exchange with a Unix datagram server: build the address, check who owns the
 * directory and the socket, bind and connect, send, then read until something other than an event
 * arrives. The ownership checks come before anything is sent, and the bind comes before the send
 * because the server needs an address to reply to. Each call uses a socket of its own. On failure
 * *reply stays empty.
 */
#include "wpa_ctrl.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>

#include "fd.h"

namespace {

// wpa_cli's reply buffer.
constexpr size_t kReplyMax = 4096;

// The monotonic clock keeps a change of the system time from stretching or cutting the wait.
long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool wpa_ctrl_is_event(const char *buf, size_t len) {
    if (len < 3 || buf[0] != '<') return false;
    size_t i = 1;
    while (i < len && buf[i] >= '0' && buf[i] <= '9') i++;
    // "<3>" followed by text is an event; "<>" and "<a>" are not, since at least one digit must
    // stand before the ">".
    return i > 1 && i < len && buf[i] == '>';
}

// Failures come back as negated errno values, which wpa_ctrl_request turns positive for *why.
int wpa_ctrl_trust(const char *dir, const char *path) {
    struct stat st;
    if (lstat(dir, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? -ENOENT : -EPERM;
    // Group write is the supplicant's own 0770 for group root.
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & S_IWOTH) ||
        ((st.st_mode & S_IWGRP) && st.st_gid != 0))
        return -EPERM;
    if (lstat(path, &st) != 0) return errno == ENOENT ? -ENOENT : -EPERM;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != 0) return -EPERM;
    return 0;
}

int wpa_ctrl_request(const char *dir, const char *iface, const char *request, std::string *reply,
                     unsigned wait_ms, int *why) {
    int dummy;
    if (!why) why = &dummy;
    reply->clear();
    struct sockaddr_un to;
    memset(&to, 0, sizeof to);
    to.sun_family = AF_UNIX;
    int n = snprintf(to.sun_path, sizeof to.sun_path, "%s/%s", dir, iface);
    // snprintf returns the length it wanted, so this catches a cut path, which could name a
    // different socket.
    if (n < 0 || static_cast<size_t>(n) >= sizeof to.sun_path) {
        *why = ENAMETOOLONG;
        return -1;
    }
    int t = wpa_ctrl_trust(dir, to.sun_path);
    if (t != 0) {
        *why = -t;
        return -1;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        *why = errno;
        return -1;
    }
    // Autobind: the kernel picks a free abstract name the server replies to.
    struct sockaddr_un self;
    memset(&self, 0, sizeof self);
    self.sun_family = AF_UNIX;
    // Passing the length of the family field alone is what asks the kernel for autobind.
    if (bind(fd.get(), reinterpret_cast<struct sockaddr *>(&self), sizeof(sa_family_t)) != 0 ||
        connect(fd.get(), reinterpret_cast<struct sockaddr *>(&to), sizeof to) != 0) {
        *why = errno;
        return -1;
    }
    size_t len = strlen(request);
    ssize_t sent;
    do {
        sent = send(fd.get(), request, len, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        *why = errno;
        return -1;
    }
    // Fixed once before the loop, so skipped events use up the wait instead of restarting it: with
    // 2000 ms, an event at 1500 leaves 500.
    long long deadline = now_ms() + wait_ms;
    char buf[kReplyMax];
    for (;;) {
        long long left = deadline - now_ms();
        // Past the deadline, poll gets 0 and still picks up a datagram already queued.
        if (left < 0) left = 0;
        struct pollfd p = {fd.get(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *why = errno;
            return -1;
        }
        if (r == 0) {
            *why = ETIMEDOUT;
            return -1;
        }
        // A reply over 4095 bytes is cut, because recv drops the rest of a datagram.
        ssize_t got = recv(fd.get(), buf, sizeof buf - 1, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // A server gone since the send (ECONNREFUSED) is one not reachable.
            *why = errno;
            return -1;
        }
        if (wpa_ctrl_is_event(buf, static_cast<size_t>(got))) continue;
        reply->assign(buf, static_cast<size_t>(got));
        *why = 0;
        return 0;
    }
}
