/*
 * Sends one request to a control socket as a Unix datagram and waits for the answer. The socket
 * path is built from directory and interface name, and ownership and modes along it are checked
 * before any socket is opened. Incoming datagrams that look like event messages are skipped until
 * a reply arrives or the time is up. Each request uses a socket of its own, and a failure is
 * reported as -1 with an errno value in why.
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
#include "mono_clock.h"

namespace {

// wpa_cli's reply buffer.
constexpr size_t kReplyMax = 4096;

}  // namespace

// For "<3>X" the scan stops at index 2 on '>', which makes it an event; "<>X" has no digit, leaves
// i at 1 and counts as a reply.
bool wpa_ctrl_is_event(const char *buf, size_t len) {
    if (len < 3 || buf[0] != '<') return false;
    size_t i = 1;
    while (i < len && buf[i] >= '0' && buf[i] <= '9') i++;
    return i > 1 && i < len && buf[i] == '>';
}

namespace {

// A directory no other user can change: no link, root's, written only by
// root (and group root, the supplicant's own 0770). 0, -ENOENT or -EPERM.
int trusted_dir(const char *dir, const char **reason, const char *refused) {
    struct stat st;
    // lstat rather than stat, so a symbolic link shows up as a link and fails the directory test
    // below.
    if (lstat(dir, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return -ENOENT;
        *reason = refused;
        return -EPERM;
    }
    // Mode 0770 passes with group 0 but not with group 10; 0777 is refused whatever the group.
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & S_IWOTH) ||
        ((st.st_mode & S_IWGRP) && st.st_gid != 0)) {
        *reason = refused;
        return -EPERM;
    }
    return 0;
}

}  // namespace

int wpa_ctrl_trust(const char *dir, const char *path, const char **reason) {
    const char *dummy;
    if (!reason) reason = &dummy;
    *reason = "";
    // The directory above too: whoever may write there may swap dir.
    char parent[sizeof(sockaddr_un::sun_path)];
    int n = snprintf(parent, sizeof parent, "%s", dir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof parent) {
        *reason = "path too long";
        return -EPERM;
    }
    char *slash = strrchr(parent, '/');
    // "/a/b" gives the parent "/a"; in "/a" the only slash is the first byte, and cutting there
    // would leave an empty path.
    if (slash && slash != parent) {
        *slash = '\0';
        int t = trusted_dir(parent, reason,
                            "the socket directory's parent is a link, another user's or writable by others");
        if (t != 0) return t;
    }
    int t = trusted_dir(dir, reason,
                        "the socket directory is a link, another user's or writable by others");
    if (t != 0) return t;
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno == ENOENT) return -ENOENT;
        *reason = "the socket cannot be looked at";
        return -EPERM;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != 0) {
        *reason = "the socket is not a socket of root's";
        return -EPERM;
    }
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
    // Passing only the size of the family field, with no path, is what requests the autobind.
    // Connecting then limits what is received to datagrams from that server.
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
    // Fixed once, so skipped events and interrupted polls use up the same wait instead of starting
    // it again.
    long long deadline = mono_ms() + wait_ms;
    char buf[kReplyMax];
    for (;;) {
        long long left = deadline - mono_ms();
        // A negative timeout would make poll block without limit; 0 still picks up a datagram
        // already queued.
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
        // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking past the deadline;
        // EAGAIN just polls again. A datagram over 4095 bytes is cut to that length.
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
