#include "devinfo_io.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sock.h"
#include "seam.h"

int DevinfoIoLinux::udp_socket() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int DevinfoIoLinux::bind_any(int fd, uint16_t port) { return sock_bind_any(fd, port); }

int DevinfoIoLinux::set_nonblock(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int DevinfoIoLinux::wait_readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, -1);
    // A signal ends the wait with 0, neither readable nor an error, so the caller can simply wait
    // again.
    if (n < 0) return errno == EINTR ? 0 : -1;
    return n > 0 ? 1 : 0;
}

ssize_t DevinfoIoLinux::recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) {
    socklen_t alen = sizeof *from;
    // Cleared first, so a failed receive leaves an all-zero sender and not stale bytes.
    memset(from, 0, sizeof *from);
    return recvfrom(fd, buf, len, 0, reinterpret_cast<struct sockaddr *>(from), &alen);
}

bool DevinfoIoLinux::is_own_address(const struct in_addr &addr) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool own = false;
    for (struct ifaddrs *i = list; i && !own; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, and the list also holds entries of
        // other families, such as IPv6.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        struct sockaddr_in a;
        memcpy(&a, i->ifa_addr, sizeof a);
        own = a.sin_addr.s_addr == addr.s_addr;
    }
    freeifaddrs(list);
    return own;
}

ssize_t DevinfoIoLinux::send_to(int fd, const void *buf, size_t len,
                                const struct sockaddr_in *to) {
    return sendto(fd, buf, len, MSG_NOSIGNAL, reinterpret_cast<const struct sockaddr *>(to),
                  sizeof *to);
}

void DevinfoIoLinux::close_fd(int fd) { close(fd); }

SEAM_INSTANCE(DevinfoIo, DevinfoIoLinux, devinfo_io, devinfo_io_install)

