#include "timesync_io.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "sock.h"
#include "seam.h"

int TimesyncIoLinux::udp_socket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int TimesyncIoLinux::bind_any(int fd) { return sock_bind_any(fd, 0); }

int TimesyncIoLinux::resolve(const char *name, struct in_addr *ret) {
    // The reentrant form: other threads of the process may resolve names too.
    std::vector<char> buf(2048);
    struct hostent he, *res = nullptr;
    int herr = 0;
    for (;;) {
        int rc = gethostbyname_r(name, &he, buf.data(), buf.size(), &res, &herr);
        // ERANGE means the buffer is too small: it doubles from 2048 up to 65536 bytes, and ERANGE
        // at that size counts as a failed lookup.
        if (rc == ERANGE && buf.size() < 65536) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // A name that is not found can also come back as rc 0 with a null result.
        if (rc != 0 || !res) return -1;
        break;
    }
    if (res->h_addrtype != AF_INET || res->h_length != sizeof *ret || !res->h_addr_list[0])
        return -1;
    // The result points into buf, so the address is copied out before buf is freed; the length
    // check above guarantees it fits.
    memcpy(ret, res->h_addr_list[0], sizeof *ret);
    return 0;
}

int TimesyncIoLinux::connect_to(int fd, const struct sockaddr_in *to) {
    return connect(fd, reinterpret_cast<const struct sockaddr *>(to), sizeof *to) == 0 ? 0 : -1;
}

int TimesyncIoLinux::wait_readable(int fd, unsigned timeout_ms) {
    return sock_wait_readable(fd, timeout_ms);
}

ssize_t TimesyncIoLinux::recv_some(int fd, void *buf, size_t len) { return recv(fd, buf, len, 0); }

ssize_t TimesyncIoLinux::send_some(int fd, const void *buf, size_t len) {
    return send(fd, buf, len, MSG_NOSIGNAL);
}

void TimesyncIoLinux::close_fd(int fd) { close(fd); }

int TimesyncIoLinux::rtc_open(const char *path) { return open(path, O_RDONLY | O_CLOEXEC); }

int TimesyncIoLinux::rtc_set_time(int fd, const struct rtc_time *tm) {
    return ioctl(fd, RTC_SET_TIME, tm);
}

int TimesyncIoLinux::wait_settings_change(unsigned timeout_ms) { return watch_.wait(timeout_ms); }

SEAM_INSTANCE(TimesyncIo, TimesyncIoLinux, timesync_io, timesync_io_install)

