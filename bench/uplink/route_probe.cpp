// Times one uplink change as the kernel sees it, in the device sandbox:
//
//   route_probe cut|restore UPLINK DEV [timeout_ms]
//
// takes the upstream end of UPLINK (dev-UPLINK in the namespace up-UPLINK)
// down or up, which cuts or restores the device end's carrier, and prints
// "SETTLED FIRST": the milliseconds until the kernel routes an outside address
// (192.0.2.1) out of DEV for good (the last time it started to, once it then
// stayed so for 500 ms) and until it first did. It watches the device's route
// and address events (an interface that loses its address loses its routes
// without a route event) and asks the kernel for the route after each one, so
// it costs nothing while it waits and sees a change within microseconds.
// Exit status 0; 2 when DEV was not reached for good within the time-out
// (default 20000 ms, plus the 500 ms; "timeout" is printed).
//
//   route_probe check DEV   status 0 when the route goes out of DEV now
//   route_probe nocsum UPLINK
//                           turns transmit checksumming off on dev-UPLINK: over
//                           veth the DHCP server's replies otherwise reach raw
//                           sockets unsummed, and ConnMan's client drops them
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

double now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

[[noreturn]] void die(const char *what) {
    fprintf(stderr, "route_probe: %s: %s\n", what, strerror(errno));
    exit(1);
}

// The output interface of the route to 192.0.2.1, 0 when there is none.
int route_oif(int nl) {
    struct {
        struct nlmsghdr h;
        struct rtmsg r;
        char attrs[64];
    } req;
    memset(&req, 0, sizeof req);
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof req.r);
    req.h.nlmsg_type = RTM_GETROUTE;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.h.nlmsg_seq = 1;
    req.r.rtm_family = AF_INET;
    req.r.rtm_dst_len = 32;
    struct rtattr *a = reinterpret_cast<struct rtattr *>(reinterpret_cast<char *>(&req) +
                                                         NLMSG_ALIGN(req.h.nlmsg_len));
    a->rta_type = RTA_DST;
    a->rta_len = RTA_LENGTH(4);
    in_addr_t dst = inet_addr("192.0.2.1");
    memcpy(RTA_DATA(a), &dst, 4);
    req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_LENGTH(4);
    if (send(nl, &req, req.h.nlmsg_len, 0) < 0) die("send RTM_GETROUTE");
    char buf[8192];
    ssize_t n = recv(nl, buf, sizeof buf, 0);
    if (n < 0) die("recv route");
    for (struct nlmsghdr *h = reinterpret_cast<struct nlmsghdr *>(buf); NLMSG_OK(h, n);
         h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type != RTM_NEWROUTE) return 0;  // an error: unreachable
        struct rtmsg *r = static_cast<struct rtmsg *>(NLMSG_DATA(h));
        int len = static_cast<int>(RTM_PAYLOAD(h));
        for (struct rtattr *x = RTM_RTA(r); RTA_OK(x, len); x = RTA_NEXT(x, len)) {
            if (x->rta_type == RTA_OIF) {
                int oif;
                memcpy(&oif, RTA_DATA(x), sizeof oif);
                return oif;
            }
        }
    }
    return 0;
}

int open_nl(unsigned groups) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) die("netlink socket");
    struct sockaddr_nl sa;
    memset(&sa, 0, sizeof sa);
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = groups;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) die("netlink bind");
    return fd;
}

// A socket for interface ioctls inside the network namespace named ns.
int socket_in(const char *ns) {
    int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    char path[128];
    snprintf(path, sizeof path, "/run/netns/%s", ns);
    int other = open(path, O_RDONLY | O_CLOEXEC);
    if (self < 0 || other < 0) die(path);
    if (setns(other, CLONE_NEWNET) != 0) die("setns");
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    if (setns(self, CLONE_NEWNET) != 0) die("setns back");
    close(self);
    close(other);
    return fd;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "nocsum") == 0) {
        char ns[64];
        snprintf(ns, sizeof ns, "up-%s", argv[2]);
        int ctl = socket_in(ns);
        struct ethtool_value v = {ETHTOOL_STXCSUM, 0};
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "dev-%s", argv[2]);
        ifr.ifr_data = reinterpret_cast<char *>(&v);
        if (ioctl(ctl, SIOCETHTOOL, &ifr) != 0) die("ETHTOOL_STXCSUM");
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "check") == 0) {
        int nl = open_nl(0);
        unsigned want = if_nametoindex(argv[2]);
        return want != 0 && route_oif(nl) == static_cast<int>(want) ? 0 : 1;
    }
    if (argc < 4 || (strcmp(argv[1], "cut") != 0 && strcmp(argv[1], "restore") != 0)) {
        fprintf(stderr, "usage: route_probe cut|restore UPLINK DEV [timeout_ms] | check DEV | nocsum UPLINK\n");
        return 1;
    }
    const bool up = strcmp(argv[1], "restore") == 0;
    char ns[64], peer[IFNAMSIZ];
    snprintf(ns, sizeof ns, "up-%s", argv[2]);
    snprintf(peer, sizeof peer, "dev-%s", argv[2]);
    unsigned want = if_nametoindex(argv[3]);
    if (want == 0) die(argv[3]);
    double timeout = argc > 4 ? atof(argv[4]) : 20000;

    int events = open_nl(RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR);
    int query = open_nl(0);
    int ctl = socket_in(ns);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", peer);
    if (ioctl(ctl, SIOCGIFFLAGS, &ifr) != 0) die(peer);
    if (up)
        ifr.ifr_flags |= IFF_UP;
    else
        ifr.ifr_flags &= static_cast<short>(~IFF_UP);

    const double settle = 500;
    const double t0 = now_ms();
    if (ioctl(ctl, SIOCSIFFLAGS, &ifr) != 0) die("SIOCSIFFLAGS");
    double first = -1, since = -1;  // first arrival; start of the current stay
    for (;;) {
        double t = now_ms();
        if (route_oif(query) == static_cast<int>(want)) {
            if (since < 0) since = t;
            if (first < 0) first = t;
        } else {
            since = -1;
        }
        if (since >= 0 && t - since >= settle) {
            printf("%.1f %.1f\n", since - t0, first - t0);
            return 0;
        }
        // Waiting for a stay to last, or for the route to come at all.
        double left = since >= 0 ? since + settle - t : t0 + timeout - t;
        if (since < 0 && left <= 0) break;
        struct pollfd p = {events, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left) + 1) < 0 && errno != EINTR) die("poll");
        char buf[16384];
        while (recv(events, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
    printf("timeout\n");
    return 2;
}
