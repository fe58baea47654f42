#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "file_watch.h"
#include "seam.h"

int FileWatchLinux::wait_exists(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash || slash[1] == '\0') return -1;
    const std::string dir = slash == path ? std::string("/") : std::string(path, slash);
    const char *name = slash + 1;
    // One watch on the directory for the life of the thread: only names made
    // in the directory itself wake it (in /tmp that is rare).
    if (fd_ < 0) {
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ < 0) return -1;
    }
    if (wd_ < 0) {
        wd_ = inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        if (wd_ < 0) return -1;
    }
    alignas(struct inotify_event) char buf[sizeof(struct inotify_event) + NAME_MAX + 1];
    for (;;) {
        // Looked at after the watch is in place, so a creation in between is not missed.
        if (access(path, F_OK) == 0) return 1;
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        for (char *p = buf; p < buf + n;) {
            struct inotify_event *ev = reinterpret_cast<struct inotify_event *>(p);
            // The directory itself went away (IN_IGNORED): watch it anew next time.
            if (ev->mask & IN_IGNORED) {
                wd_ = -1;
                return -1;
            }
            if (ev->len > 0 && strcmp(ev->name, name) == 0 && access(path, F_OK) == 0) return 1;
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
}

SEAM_INSTANCE(FileWatch, FileWatchLinux, file_watch, file_watch_install)

