/*
 * Test-only interposer of socket(): every IPv4 datagram socket asked for by
 * the thread that recorded itself as SyncTimeTask in /tmp/pidlog.txt fails
 * with EMFILE, as when the process has run out of descriptors for a moment.
 * Other threads (the uplink loop's interface queries, the device-info
 * socket) get their sockets as usual.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

static int is_sync_thread(void) {
    char buf[4096];
    int fd = open("/tmp/pidlog.txt", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    char want[64];
    snprintf(want, sizeof want, "pid:%ld\tname:SyncTimeTask\n", (long)syscall(SYS_gettid));
    return strstr(buf, want) != NULL;
}

int socket(int domain, int type, int protocol) {
    static int (*real)(int, int, int);
    if (!real) real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    if (domain == AF_INET && (type & 0xf) == SOCK_DGRAM && is_sync_thread()) {
        errno = EMFILE;
        return -1;
    }
    return real(domain, type, protocol);
}
