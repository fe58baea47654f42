/*
 * Detaches the process from the host's mounts, then covers each given directory with a tmpfs.
 * Source and build trees that this would hide are held open beforehand and bound back at their old
 * paths. The first failure ends the setup without undoing earlier steps, so the caller should not
 * carry on after -1.
 */
#include "private_mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The source and build trees stay reachable at their own paths, also when a
// checkout lives under one of the directories replaced here (CI may use /tmp).
const char *const kKeepVisible[] = {KEEP_VISIBLE_SRC, KEEP_VISIBLE_BUILD};

// Matches whole path components: /tmp/src and /tmp itself are below /tmp, /tmpfs is not.
bool below(const char *path, const char *dir) {
    size_t n = strlen(dir);
    return strncmp(path, dir, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

int mkdir_p(const std::string &path) {
    // Starts at 1 to skip the leading slash: "/tmp/a" makes /tmp, then /tmp/a.
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        }
    }
    return 0;
}

int replace_dir(const char *dir) {
    int keep_fd[2] = {-1, -1};
    for (int k = 0; k < 2; k++) {
        // Must be opened before the mount; afterwards the path leads into the empty tmpfs, while
        // the descriptor still refers to the old directory.
        if (below(kKeepVisible[k], dir))
            keep_fd[k] = open(kKeepVisible[k], O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    int rc = 0;
    if (mount("tmpfs", dir, "tmpfs", 0, "mode=1777") != 0) {
        fprintf(stderr, "tmpfs on %s: %s\n", dir, strerror(errno));
        rc = -1;
    }
    for (int k = 0; k < 2; k++) {
        if (keep_fd[k] < 0) continue;
        std::string from = "/proc/self/fd/" + std::to_string(keep_fd[k]);
        // After a failure the loop goes on only to close the remaining descriptor.
        if (rc == 0 && (mkdir_p(kKeepVisible[k]) != 0 ||
                        mount(from.c_str(), kKeepVisible[k], nullptr, MS_BIND | MS_REC, nullptr) != 0)) {
            fprintf(stderr, "keeping %s visible: %s\n", kKeepVisible[k], strerror(errno));
            rc = -1;
        }
        close(keep_fd[k]);
    }
    return rc;
}

}  // namespace

int enter_private_mounts(const char *const *dirs, int count) {
    if (unshare(CLONE_NEWNS) != 0) {
        fprintf(stderr, "unshare(CLONE_NEWNS): %s (tests need root)\n", strerror(errno));
        return -1;
    }
    // A new namespace can still share mount events with its parent; without this, the tmpfs mounts
    // could appear on the host.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fprintf(stderr, "making / private: %s\n", strerror(errno));
        return -1;
    }
    for (int i = 0; i < count; i++) {
        if (replace_dir(dirs[i]) != 0) return -1;
    }
    return 0;
}

int enter_private_tmp() {
    const char *dirs[] = {"/tmp"};
    return enter_private_mounts(dirs, 1);
}
