#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "reach_io.h"
#include "seam.h"

int ReachIoLinux::open() {
    if (fd_ >= 0) return 0;
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd < 0) return -1;
    fd_ = fd;
    return 0;
}

void ReachIoLinux::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int ReachIoLinux::send(const char *ifname, uint32_t src, uint32_t dst, const uint8_t *pkt,
                       size_t n) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    unsigned index = if_nametoindex(ifname);
    if (index == 0) return -1;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = dst;
    // The interface and source per request: the route lookup is then made
    // for that interface alone, whichever uplink holds the default route.
    union {
        struct cmsghdr h;
        char space[CMSG_SPACE(sizeof(struct in_pktinfo))];
    } ctl;
    memset(&ctl, 0, sizeof ctl);
    struct iovec iov = {const_cast<uint8_t *>(pkt), n};
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctl.space;
    msg.msg_controllen = sizeof ctl.space;
    struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
    struct in_pktinfo info;
    memset(&info, 0, sizeof info);
    info.ipi_ifindex = static_cast<int>(index);
    info.ipi_spec_dst.s_addr = src;
    memcpy(CMSG_DATA(c), &info, sizeof info);
    ssize_t sent = sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int ReachIoLinux::receive(unsigned timeout_ms, uint8_t *buf, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    struct pollfd p = {fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(timeout_ms));
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    ssize_t got = recv(fd_, buf, size, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    return static_cast<int>(got);
}

SEAM_INSTANCE(ReachIo, ReachIoLinux, reach_io, reach_io_install)
