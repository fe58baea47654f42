#include "private_mounts.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>

int enter_private_mounts(const char *const *dirs, int count) {
    if (unshare(CLONE_NEWNS) != 0) {
        fprintf(stderr, "unshare(CLONE_NEWNS): %s (tests need root)\n", strerror(errno));
        return -1;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fprintf(stderr, "making / private: %s\n", strerror(errno));
        return -1;
    }
    for (int i = 0; i < count; i++) {
        if (mount("tmpfs", dirs[i], "tmpfs", 0, "mode=1777") != 0) {
            fprintf(stderr, "tmpfs on %s: %s\n", dirs[i], strerror(errno));
            return -1;
        }
    }
    return 0;
}

int enter_private_tmp() {
    const char *dirs[] = {"/tmp"};
    return enter_private_mounts(dirs, 1);
}
