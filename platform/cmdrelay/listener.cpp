#include "listener.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fd.h"
#include "relay_log.h"

namespace {

constexpr int kBacklog = 16;
constexpr int kBindAttempts = 3;

void complain(const char *fmt, const char *path, int err) {
    char what[256];
    snprintf(what, sizeof what, fmt, path);
    fprintf(stderr, "cmdrelay: %s%s%s\n", what, err ? ": " : "", err ? strerror(err) : "");
    relay_log("%s%s%s", what, err ? ": " : "", err ? strerror(err) : "");
}

int fill_addr(const char *path, struct sockaddr_un *addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr->sun_path) return -1;
    strcpy(addr->sun_path, path);
    return 0;
}

// The socket's directory (/tmp on the device, normally there already).
int ensure_dir(const char *path) {
    char dir[sizeof(sockaddr_un::sun_path)];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash || slash == dir) return 0;
    *slash = '\0';
    struct stat st;
    if (stat(dir, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        errno = ENOTDIR;
        return -1;
    }
    if (errno != ENOENT) return -1;
    // The mode of a /tmp: everyone's, with the sticky bit (mkdir's mode is cut
    // by the umask, hence the chmod).
    if (mkdir(dir, 01777) != 0 && errno != EEXIST) return -1;
    return chmod(dir, 01777);
}

// 1 when the listener at addr is a relay run by root (it took the
// connection, or its backlog is full), 0 when nothing listens (a stale socket)
// or the listener is not root, -1 on error.
int probe_relay(const struct sockaddr_un *addr) {
    UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return -1;
    if (connect(probe.get(), reinterpret_cast<const struct sockaddr *>(addr), sizeof *addr) != 0) {
        if (errno == EAGAIN) return 1;  // busy, and the socket file is root's
        return errno == ECONNREFUSED ? 0 : -1;
    }
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.uid == 0 ? 1 : 0;
}

// A directory cannot simply be unlinked: an empty one is removed, anything
// else is moved into a fresh directory of ours beside it.
int set_dir_aside(const char *path) {
    if (rmdir(path) == 0) return 0;
    char aside[sizeof(sockaddr_un::sun_path) + 32];
    snprintf(aside, sizeof aside, "%s.aside.XXXXXX", path);
    if (!mkdtemp(aside)) return -1;
    char to[sizeof aside + 16];
    snprintf(to, sizeof to, "%s/old", aside);
    if (rename(path, to) != 0) return -1;
    relay_log("moved a directory left at %s to %s", path, to);
    return 0;
}

// 1: a relay run by root answers at path; 0: the path is free (nothing was
// there, or what was there is gone); -1: it could not be cleared (errno set).
// In the sticky /tmp anyone may bind the path while the relay is down, or
// leave a link, file or directory there; root may remove any of them.
int clear_path(const char *path, const struct sockaddr_un *addr) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISSOCK(st.st_mode) && st.st_uid == 0) {
        int live = probe_relay(addr);
        if (live != 0) return live;
        if (unlink(path) != 0 && errno != ENOENT) return -1;
        relay_log("removed stale socket %s", path);
        return 0;
    }
    int rc = S_ISDIR(st.st_mode) ? set_dir_aside(path) : unlink(path);
    if (rc != 0 && errno != ENOENT) return -1;
    relay_log("replaced what uid %u left at %s (mode %o)", static_cast<unsigned>(st.st_uid), path,
              static_cast<unsigned>(st.st_mode));
    return 0;
}

// Binds path with mode 0600 from the start: 0, or -1 (errno set).
int bind_private(int fd, const struct sockaddr_un *addr) {
    // The umask is process-wide, so it is put back at once (command children
    // get the relay's normal umask; no thread runs yet).
    mode_t old = umask(0177);
    int rc = bind(fd, reinterpret_cast<const struct sockaddr *>(addr), sizeof *addr);
    int err = errno;
    umask(old);
    errno = err;
    return rc;
}

}  // namespace

int listener_open(const char *path) {
    struct sockaddr_un addr;
    if (fill_addr(path, &addr) != 0) {
        complain("socket path %s too long", path, 0);
        return -1;
    }
    if (ensure_dir(path) != 0) {
        complain("cannot create the directory of %s", path, errno);
        return -1;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        complain("socket for %s", path, errno);
        return -1;
    }
    // Someone may put something back between the clearing and the bind.
    int err = 0;
    for (int attempt = 0; attempt < kBindAttempts; attempt++) {
        int state = clear_path(path, &addr);
        if (state == 1) {
            complain("another relay is already running on %s", path, 0);
            return -1;
        }
        if (state < 0) {
            complain("cannot clear %s", path, errno);
            return -1;
        }
        // Commands run as root: the socket is 0600 from the moment it exists.
        if (bind_private(fd.get(), &addr) == 0) {
            err = 0;
            break;
        }
        err = errno;
        if (err != EADDRINUSE) break;
    }
    if (err != 0) {
        complain("cannot bind %s", path, err);
        return -1;
    }
    if (listen(fd.get(), kBacklog) != 0) {
        complain("cannot listen on %s", path, errno);
        unlink(path);
        return -1;
    }
    return fd.release();
}
