/*
 * Passes each NetIo query straight to the matching system call, so results and errno reach the
 * probes just as the kernel set them.
 */
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "netio.h"
#include "seam.h"

namespace {

struct NetIoLinux : NetIo {
    int open_socket() override { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    void close_socket(int sock) override { close(sock); }
    int ioctl_ifreq(int sock, unsigned long request, struct ifreq *ifr) override {
        return ioctl(sock, request, ifr);
    }
    int ioctl_ifconf(int sock, struct ifconf *ifc) override { return ioctl(sock, SIOCGIFCONF, ifc); }
};

}  // namespace

SEAM_INSTANCE(NetIo, NetIoLinux, netio, netio_install)

