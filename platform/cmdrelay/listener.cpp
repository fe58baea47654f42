#include "listener.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fd.h"
#include "relay_log.h"

namespace {

constexpr int kBacklog = 16;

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

// 1: a relay answers at path; 0: nothing there, or a stale socket (removed);
// -1: path is in the way (errno set, or 0 for "not a socket").
int clear_path(const char *path, const struct sockaddr_un *addr) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISSOCK(st.st_mode)) {
        errno = 0;
        return -1;
    }
    UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return -1;
    if (connect(probe.get(), reinterpret_cast<const struct sockaddr *>(addr), sizeof *addr) == 0)
        return 1;
    if (errno != ECONNREFUSED) return -1;
    if (unlink(path) != 0 && errno != ENOENT) return -1;
    relay_log("removed stale socket %s", path);
    return 0;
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
    int state = clear_path(path, &addr);
    if (state == 1) {
        complain("another relay is already running on %s", path, 0);
        return -1;
    }
    if (state < 0) {
        int err = errno;
        complain(err ? "cannot reuse %s" : "%s exists and is not a socket; not removing it", path,
                 err);
        return -1;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        complain("socket for %s", path, errno);
        return -1;
    }
    // Commands run as root: the socket is 0600 from the moment it exists. The
    // umask is process-wide, so it is put back at once (command children get
    // the relay's normal umask; no thread runs yet).
    mode_t old = umask(0177);
    int rc = bind(fd.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    int err = errno;
    umask(old);
    if (rc != 0) {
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
