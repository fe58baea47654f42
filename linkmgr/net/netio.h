// The uplink selection's own seam: interface queries by ioctl. Everything
// else it does goes through os(); unit tests install a fake here
// (tests/linkmgr_net/netio_fake.h) so the probes run without a network.
#pragma once

#include <net/if.h>

struct NetIo {
    virtual ~NetIo() = default;
    // An IPv4 datagram socket for the queries, or -1 (errno set).
    virtual int open_socket() = 0;
    virtual void close_socket(int sock) = 0;
    // SIOCGIFFLAGS, SIOCGIFADDR, SIOCGIFNETMASK or SIOCGIFHWADDR on ifr.
    // 0, or -1 with errno set.
    virtual int ioctl_ifreq(int sock, unsigned long request, struct ifreq *ifr) = 0;
    // SIOCGIFCONF: fills ifc->ifc_buf with whole entries of the interfaces
    // that hold an IPv4 address and sets ifc->ifc_len to the bytes used.
    virtual int ioctl_ifconf(int sock, struct ifconf *ifc) = 0;
};

// The process-wide seam; the Linux implementation unless a test installed one.
NetIo &netio();
// Installs impl (null: back to Linux); returns the previous one.
NetIo *netio_install(NetIo *impl);

// Owns one socket of the seam for the span of a query.
class NetSocket {
public:
    NetSocket() : sock_(netio().open_socket()) {}
    ~NetSocket() {
        if (sock_ >= 0) netio().close_socket(sock_);
    }
    NetSocket(const NetSocket &) = delete;
    NetSocket &operator=(const NetSocket &) = delete;
    bool valid() const { return sock_ >= 0; }
    int get() const { return sock_; }

private:
    int sock_;
};
