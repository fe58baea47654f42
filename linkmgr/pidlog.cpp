#include "pidlog.h"

#include <semaphore.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char kPidlogPath[] = "/tmp/pidlog.txt";

// Both live for the life of the process; nothing closes them.
FILE *g_log = nullptr;
sem_t g_guard;
bool g_guard_ok = false;

}  // namespace

void pidlog_open() {
    if (access(kPidlogPath, F_OK) == 0) unlink(kPidlogPath);
    g_log = fopen(kPidlogPath, "ae");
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
