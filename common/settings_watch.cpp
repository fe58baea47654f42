/*
 * Sleeps until something is written in the settings directory, using inotify. The descriptor and
 * the watch are created on demand and kept between calls, so a setup that failed is tried again at
 * the next wait.
 */
#include "settings_watch.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "device_paths.h"

SettingsWatch::~SettingsWatch() {
    if (fd_ >= 0) close(fd_);
}

int SettingsWatch::wait(unsigned timeout_ms) {
    if (fd_ < 0) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return -1;
    }
    if (wd_ < 0) {
        wd_ = inotify_add_watch(fd_, kSettingsRunDir,
                                IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR);
        if (wd_ < 0) return -1;
        return 1;
    }
    struct pollfd p = {fd_, POLLIN, 0};
    int rc = poll(&p, 1, timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms));
    if (rc == 0 || (rc < 0 && errno == EINTR)) return 0;
    if (rc < 0) return -1;
    alignas(struct inotify_event) char buf[4096];
    ssize_t n;
    // Drains the whole queue so a burst of writes gives one wake-up; the descriptor is
    // non-blocking, so the read after the last event fails and ends the loop.
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
        for (char *q = buf; q < buf + n;) {
            const struct inotify_event *ev = reinterpret_cast<const struct inotify_event *>(q);
            // The directory went away: watch it anew at the next wait.
            if (ev->mask & IN_IGNORED) wd_ = -1;
            q += sizeof(struct inotify_event) + ev->len;
        }
    }
    return 1;
}
