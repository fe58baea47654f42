#include "wlanmgr_os.h"

#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd.h"
#include "os_linux.h"
#include "seam.h"
#include "wpa_ctrl.h"

int WlanOsLinux::getpid() { return static_cast<int>(::getpid()); }

unsigned WlanOsLinux::euid() { return static_cast<unsigned>(::geteuid()); }

int WlanOsLinux::pipe_input(const std::vector<std::string> &argv, const std::string &input,
                            std::string *out, size_t max) {
    return os_linux_pipe_argv(argv, &input, out, max);
}

WlanPathInfo WlanOsLinux::path_info(const char *path) {
    WlanPathInfo info = {WlanPathInfo::kMissing, 0, 0};
    struct stat st;
    if (lstat(path, &st) != 0) return info;
    info.kind = S_ISREG(st.st_mode)   ? WlanPathInfo::kFile
                : S_ISDIR(st.st_mode) ? WlanPathInfo::kDir
                : S_ISLNK(st.st_mode) ? WlanPathInfo::kLink
                                      : WlanPathInfo::kOther;
    info.uid = static_cast<unsigned>(st.st_uid);
    // Drops the file type bits but keeps setuid, setgid and sticky: 0100600 becomes 0600.
    info.mode = static_cast<unsigned>(st.st_mode & 07777);
    return info;
}

int WlanOsLinux::set_aside(const char *path, std::string *aside) {
    std::string dir = std::string(path) + ".XXXXXX";
    // mkdtemp fills in the X's in place and creates the directory with mode 0700. It lies beside
    // path, so the rename normally stays within one file system, which rename(2) requires.
    if (!mkdtemp(&dir[0])) return -1;
    std::string to = dir + "/old";
    // rename(2) moves a link itself, never what it points to.
    if (::rename(path, to.c_str()) != 0) {
        // The directory is still empty here, so rmdir can remove it; aside is left untouched.
        rmdir(dir.c_str());
        return -1;
    }
    *aside = to;
    return 0;
}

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
    // No flag here prevents waiting: that depends on set_nonblock having been called on fd. On a
    // raw IPv4 socket the data begins with the IP header.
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
    // The name lives in the getaddrinfo result, so it is copied before the list is freed. Without
    // a canonical name, host itself is used.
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
    // NI_NAMEREQD turns a missing name into an error; otherwise the numeric address would come
    // back as the name.
    if (getnameinfo(reinterpret_cast<struct sockaddr *>(&sin), sizeof sin, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return -1;
    name->assign(host);
    return 0;
}

void WlanOsLinux::ignore_sigint() {
    struct sigaction ign;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigint_saved_ = sigaction(SIGINT, &ign, &saved_sigint_) == 0;
}

void WlanOsLinux::restore_sigint() {
    if (sigint_saved_) sigaction(SIGINT, &saved_sigint_, nullptr);
    sigint_saved_ = false;
}

void WlanOsLinux::default_sigint() { signal(SIGINT, SIG_DFL); }

void WlanOsLinux::set_alarm_handler(void (*handler)(int)) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    // SA_RESTART lets restartable system calls resume after the alarm instead of failing with
    // EINTR.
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
    // Copies at most IFNAMSIZ - 1 bytes into the zeroed structure, so the name stays terminated; a
    // longer one is cut.
    strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (ioctl(fd.get(), SIOCGIFHWADDR, &ifr) != 0) return 3;
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 0;
}

SEAM_INSTANCE(WlanOs, WlanOsLinux, wlan_os, wlan_os_install)

int WlanOsLinux::ctrl_request(const char *dir, const char *iface, const char *request,
                              std::string *reply, unsigned wait_ms, int *why) {
    return wpa_ctrl_request(dir, iface, request, reply, wait_ms, why);
}

int WlanOsLinux::wait_settings_change(unsigned timeout_ms) { return watch_.wait(timeout_ms); }
