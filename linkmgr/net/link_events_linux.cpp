/*
 * Delivers kernel link and route messages to one waiting thread, which other threads can
 * interrupt. open() subscribes and requests the link dump on the same socket; receive() then polls
 * that socket together with an eventfd that poke() writes to. The eventfd is separate from the
 * socket and outlives it, so a poke made while the socket is closed still ends a wait after the
 * next open().
 */
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link_events.h"
#include "seam.h"

namespace {

// Made on first use, kept for the life of the process; -1 when none can be.
int wake_fd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

}  // namespace

void LinkEventIoLinux::poke() {
    const int fd = wake_fd();
    if (fd < 0) return;
    uint64_t one = 1;
    // Writes add up in the counter until receive() reads it, so a poke made before the wait is
    // kept, and several pokes cost one wake-up.
    ssize_t w = write(fd, &one, sizeof one);
    (void)w;  // a full counter wakes as well
}

int LinkEventIoLinux::open() {
    // A repeated open() replaces the old socket instead of leaking it.
    close();
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    struct sockaddr_nl sa;
    memset(&sa, 0, sizeof sa);
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE;
    struct {
        struct nlmsghdr h;
        struct ifinfomsg ifi;
    } req;
    memset(&req, 0, sizeof req);
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = RTM_GETLINK;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    req.ifi.ifi_family = AF_UNSPEC;
    struct sockaddr_nl kernel;
    memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    // The group subscription comes before the dump request, so a change that happens while the
    // dump is under way is reported too.
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 ||
        sendto(fd, &req, sizeof req, 0, reinterpret_cast<struct sockaddr *>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof req)) {
        // Closing may overwrite errno, and the caller needs the cause of the failed bind or send.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    fd_ = fd;
    return 0;
}

void LinkEventIoLinux::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int LinkEventIoLinux::receive(unsigned timeout_ms, uint8_t *buf, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
    int n = poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(timeout_ms));
    // A signal also gives 0, possibly before the timeout, so a caller that needs the full pause
    // must work out the time left, as link_wake_pause does.
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    if (p[1].fd >= 0 && (p[1].revents & POLLIN)) {
        // Reading resets the counter to zero; otherwise each later poll would return at once.
        uint64_t count;
        ssize_t r = read(p[1].fd, &count, sizeof count);
        (void)r;
        // If a datagram is waiting as well, it is delivered in this same call, and the poke is
        // used up with it.
        if (!(p[0].revents & POLLIN)) return 0;
    }
    struct sockaddr_nl from;
    struct iovec iov = {buf, size};
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t got = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    // A cut datagram may end in the middle of a message, so it is reported as a failure rather
    // than passed on to be parsed.
    if (msg.msg_flags & MSG_TRUNC) {
        errno = EMSGSIZE;
        return -1;
    }
    // Only the kernel speaks on this socket; anything else is not an event.
    if (msg.msg_namelen != sizeof from || from.nl_pid != 0) return 0;
    return static_cast<int>(got);
}

SEAM_INSTANCE(LinkEventIo, LinkEventIoLinux, link_events, link_events_install)

