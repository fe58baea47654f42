#include "listener.h"

#include <errno.h>
#include <fcntl.h>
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
// Rounds of moving the socket into place; see place_socket.
constexpr int kPlaceAttempts = 100;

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
        return errno == ECONNREFUSED || errno == ENOENT ? 0 : -1;
    }
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.uid == 0 ? 1 : 0;
}

// A directory cannot simply be unlinked: an empty one is removed, anything
// else is moved into a fresh directory of ours beside path.
int set_dir_aside(const char *dir, const char *path) {
    if (rmdir(dir) == 0) return 0;
    char aside[sizeof(sockaddr_un::sun_path) + 32];
    snprintf(aside, sizeof aside, "%s.aside.XXXXXX", path);
    if (!mkdtemp(aside)) return -1;
    char to[sizeof aside + 16];
    snprintf(to, sizeof to, "%s/old", aside);
    if (rename(dir, to) != 0) return -1;
    relay_log("moved a directory left at %s to %s", path, to);
    return 0;
}

// Disposes of what was at path, now at old in our own directory (where
// nobody else can touch it), and says what it was.
void dispose_replaced(const char *old, const char *path) {
    struct stat st;
    if (lstat(old, &st) != 0) return;
    int rc = S_ISDIR(st.st_mode) ? set_dir_aside(old, path) : unlink(old);
    if (rc != 0) relay_log("could not remove what was at %s: %s", path, strerror(errno));
    if (S_ISSOCK(st.st_mode) && st.st_uid == 0)
        relay_log("removed stale socket %s", path);
    else
        relay_log("replaced what uid %u left at %s (mode %o)", static_cast<unsigned>(st.st_uid),
                  path, static_cast<unsigned>(st.st_mode));
}

// Binds addr with mode 0600 from the start: 0, or -1 (errno set).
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

// A fresh directory only root may enter, beside path (the same file system,
// so a rename can move the socket into place); removed with what is left in it.
struct BindDir {
    char dir[sizeof(sockaddr_un::sun_path)] = "";
    char sock[sizeof(sockaddr_un::sun_path)] = "";
    int make(const char *path) {
        if (snprintf(dir, sizeof dir, "%s.new.XXXXXX", path) >= static_cast<int>(sizeof dir) ||
            !mkdtemp(dir)) {
            dir[0] = '\0';
            return -1;
        }
        if (snprintf(sock, sizeof sock, "%s/s", dir) >= static_cast<int>(sizeof sock)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        return 0;
    }
    ~BindDir() {
        if (sock[0]) unlink(sock);
        if (dir[0] && rmdir(dir) != 0)
            relay_log("could not remove %s: %s", dir, strerror(errno));
    }
};

// Moves the bound socket from the private directory to path, replacing
// whatever is there in one step: 0, or -1 (errno set). Another user can only
// make a round fail by turning "nothing" into "something" or back between
// two calls, and every round tries again; no loop of theirs can keep the path.
int place_socket(BindDir *bd, const char *path) {
    for (int attempt = 0; attempt < kPlaceAttempts; attempt++) {
        if (renameat2(AT_FDCWD, bd->sock, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
        if (errno == EINVAL) break;  // a file system without it
        if (errno != EEXIST) return -1;
        // Something is there: swapped with the socket, so it lands in our
        // directory exactly as it was (a link is moved, never followed).
        if (renameat2(AT_FDCWD, bd->sock, AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
            dispose_replaced(bd->sock, path);
            return 0;
        }
        if (errno == EINVAL) break;
        if (errno != ENOENT) return -1;
    }
    // Without exchange: rename(2) still replaces anything but a directory.
    for (int attempt = 0; attempt < kPlaceAttempts; attempt++) {
        struct stat st;
        bool had = lstat(path, &st) == 0;
        if (rename(bd->sock, path) == 0) {
            if (had)
                relay_log("replaced what uid %u left at %s (mode %o)",
                          static_cast<unsigned>(st.st_uid), path,
                          static_cast<unsigned>(st.st_mode));
            return 0;
        }
        if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return -1;
        if (set_dir_aside(path, path) != 0 && errno != ENOENT) return -1;
    }
    errno = EADDRINUSE;
    return -1;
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
    // Only a relay run by root stops this one; anything else is replaced below.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == 0) {
        int live = probe_relay(&addr);
        if (live == 1) {
            complain("another relay is already running on %s", path, 0);
            return -1;
        }
        if (live < 0) {
            complain("cannot ask the socket at %s", path, errno);
            return -1;
        }
    }
    // Bound where no other user can reach, then moved into place: /tmp is
    // everyone's, and whatever one removes there another user may put back
    // before a bind.
    BindDir bd;
    struct sockaddr_un bind_addr;
    if (bd.make(path) != 0 || fill_addr(bd.sock, &bind_addr) != 0) {
        complain("cannot make a private directory beside %s", path, errno);
        return -1;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        complain("socket for %s", path, errno);
        return -1;
    }
    // Commands run as root: the socket is 0600 from the moment it exists.
    if (bind_private(fd.get(), &bind_addr) != 0) {
        complain("cannot bind %s", bd.sock, errno);
        return -1;
    }
    // Listening before it appears at path: no client finds it refusing.
    if (listen(fd.get(), kBacklog) != 0) {
        complain("cannot listen on %s", bd.sock, errno);
        return -1;
    }
    if (place_socket(&bd, path) != 0) {
        complain("cannot move the socket to %s", path, errno);
        return -1;
    }
    return fd.release();
}
