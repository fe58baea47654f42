#include "wlanmgr_os.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fd.h"

int WlanOsLinux::getpid() { return static_cast<int>(::getpid()); }

int WlanOsLinux::icmp_open() { return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP); }

void WlanOsLinux::icmp_options(int fd, int rcvbuf) {
    int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
}

int WlanOsLinux::set_nonblock(int fd) { return fcntl(fd, F_SETFL, O_NONBLOCK) < 0 ? -1 : 0; }

ssize_t WlanOsLinux::send_to(int fd, const void *buf, size_t len, const struct sockaddr_in *to) {
    return sendto(fd, buf, len, 0, reinterpret_cast<const struct sockaddr *>(to), sizeof *to);
}

ssize_t WlanOsLinux::recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) {
    socklen_t fromlen = sizeof *from;
    return recvfrom(fd, buf, len, 0, reinterpret_cast<struct sockaddr *>(from), &fromlen);
}

void WlanOsLinux::close_fd(int fd) { close(fd); }

int WlanOsLinux::resolve(const char *host, int *family, struct in_addr *addr, std::string *canon) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;  // the prober speaks ICMP over IPv4 only
    hints.ai_socktype = SOCK_RAW;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -1;
    *family = res->ai_family;
    memset(addr, 0, sizeof *addr);
    if (res->ai_family == AF_INET && res->ai_addrlen >= sizeof(struct sockaddr_in)) {
        const auto *sin = reinterpret_cast<const struct sockaddr_in *>(res->ai_addr);
        *addr = sin->sin_addr;
    }
    canon->assign(res->ai_canonname ? res->ai_canonname : host);
    freeaddrinfo(res);
    return 0;
}

int WlanOsLinux::reverse_name(struct in_addr addr, std::string *name) {
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr = addr;
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<struct sockaddr *>(&sin), sizeof sin, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return -1;
    name->assign(host);
    return 0;
}

void WlanOsLinux::ignore_sigint() { signal(SIGINT, SIG_IGN); }

void WlanOsLinux::set_alarm_handler(void (*handler)(int)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
}

void WlanOsLinux::alarm(unsigned sec) { ::alarm(sec); }

int WlanOsLinux::hwaddr(const char *ifname, unsigned char mac[6]) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return 2;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (ioctl(fd.get(), SIOCGIFHWADDR, &ifr) != 0) return 3;
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

namespace {
WlanOsLinux g_wlan_linux;
WlanOs *g_wlan_os = &g_wlan_linux;
}  // namespace

WlanOs &wlan_os() { return *g_wlan_os; }

WlanOs *wlan_os_install(WlanOs *impl) {
    WlanOs *prev = g_wlan_os;
    g_wlan_os = impl ? impl : &g_wlan_linux;
    return prev;
}
