// The Linux side of mediamon's seam.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "media_os.h"
#include "seam.h"

namespace {

struct MediaOsLinux : MediaOs {
    int real_path(const char *path, std::string *out) override {
        char buf[PATH_MAX];
        if (!realpath(path, buf)) return -1;
        *out = buf;
        return 0;
    }

    // poll(2) reports POLLPRI on /proc/self/mounts once per change of the
    // table, and the report is taken by the poll itself.
    int mounts_changed() override {
        if (fd_ < 0) {
            fd_ = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
            return 1;
        }
        struct pollfd p = {fd_, POLLPRI, 0};
        int n = poll(&p, 1, 0);
        if (n == 0) return 0;
        if (n > 0 && (p.revents & POLLNVAL)) fd_ = -1;
        return 1;
    }

private:
    int fd_ = -1;
};

}  // namespace

SEAM_INSTANCE(MediaOs, MediaOsLinux, media_os, media_os_install)

