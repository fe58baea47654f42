#include "pidlog.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char kPidlogPath[] = "/tmp/pidlog.txt";
// Another user may put a link back between the removal and the creation.
constexpr int kOpenAttempts = 3;

// Both live for the life of the process; nothing closes them.
FILE *g_log = nullptr;
sem_t g_guard;
bool g_guard_ok = false;

// /tmp is everyone's: whatever lies at the path (a dangling link included) is
// removed without being followed, and the log is only ever a file of our own
// making, never reached through a link.
FILE *open_fresh_log() {
    for (int i = 0; i < kOpenAttempts; i++) {
        if (unlink(kPidlogPath) != 0 && errno != ENOENT) return nullptr;
        int fd = open(kPidlogPath, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        FILE *f = fdopen(fd, "a");
        if (!f) close(fd);
        return f;
    }
    return nullptr;
}

}  // namespace

void pidlog_open() {
    g_log = open_fresh_log();
    if (!g_log) {
        fputs("error open /tmp/pidlog.txt\n", stdout);
        fflush(stdout);
        return;
    }
    g_guard_ok = sem_init(&g_guard, 0, 1) == 0;
}

void pidlog_write(const char *name) {
    if (!name || !g_log || !g_guard_ok) return;
    while (sem_wait(&g_guard) != 0) {
    }
    fprintf(g_log, "pid:%d\tname:%s\n", static_cast<int>(syscall(SYS_gettid)), name);
    fflush(g_log);
    sem_post(&g_guard);
}
