/*
 * Sleeps in poll(2) on one descriptor, kept open between calls, until the mount table changes.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "mount_watch.h"
#include "seam.h"

int MountWatchLinux::wait_change() {
    if (fd_ < 0) {
        fd_ = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
        return fd_ < 0 ? -1 : 1;
    }
    for (;;) {
        struct pollfd p = {fd_, POLLPRI, 0};
        int n = poll(&p, 1, -1);
        // A signal that interrupts the wait is no change: poll again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (p.revents & (POLLPRI | POLLERR)) return 1;
        if (p.revents & POLLNVAL) {
            // Forgotten, so that the next call opens the table again.
            fd_ = -1;
            return -1;
        }
    }
}

SEAM_INSTANCE(MountWatch, MountWatchLinux, mount_watch, mount_watch_install)

