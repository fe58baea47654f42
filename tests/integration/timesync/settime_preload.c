/*
 * Test-only interposer for settimeofday: records what the program asked for
 * and the real time of the call to the file named by SETTIME_LOG, reports
 * success and never touches the clock.
 *
 * Line format: "<asked sec> <asked usec> <now sec> <now usec>\n".
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

int settimeofday(const struct timeval *tv, const struct timezone *tz) {
    (void)tz;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const char *path = getenv("SETTIME_LOG");
    if (!path || !tv) return 0;
    char line[128];
    int n = snprintf(line, sizeof line, "%lld %ld %lld %ld\n", (long long)tv->tv_sec,
                     (long)tv->tv_usec, (long long)now.tv_sec, now.tv_nsec / 1000);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)n) < 0) {
            /* nothing to do: the test sees the missing line */
        }
        close(fd);
    }
    return 0;
}
