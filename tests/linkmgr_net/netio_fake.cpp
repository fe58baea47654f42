/*
 * Answers interface queries from a list in memory instead of the kernel, and records each ioctl by
 * name. The constructor installs the fake and the destructor restores the previous implementation,
 * so fakes must be destroyed in reverse order. Tests change the list or set failure flags, and
 * these take effect on the next call, with errno set as a real call would.
 */
#include "netio_fake.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>

namespace {

const char *request_name(unsigned long r) {
    switch (r) {
    case SIOCGIFFLAGS: return "SIOCGIFFLAGS";
    case SIOCGIFADDR: return "SIOCGIFADDR";
    case SIOCGIFNETMASK: return "SIOCGIFNETMASK";
    case SIOCGIFHWADDR: return "SIOCGIFHWADDR";
    default: return "SIOC?";
    }
}

// Builds a sockaddr_in apart and copies its bytes over, as the target is declared as the generic
// sockaddr of the same size.
void put_addr(struct sockaddr *sa, const std::string &text) {
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, text.c_str(), &sin.sin_addr);
    memcpy(sa, &sin, sizeof sin);
}

}  // namespace

NetIoFake::NetIoFake() { prev_ = netio_install(this); }

NetIoFake::~NetIoFake() { netio_install(prev_); }

// The returned reference is good only until the list changes, since growing the vector may move
// its elements. Without an address the mask is dropped too, so both queries fail alike.
FakeIface &NetIoFake::add(const std::string &name, const std::string &addr,
                          const std::string &mask) {
    FakeIface f;
    f.name = name;
    f.addr = addr;
    f.mask = addr.empty() ? "" : mask;
    f.mac[5] = static_cast<unsigned char>(ifaces.size() + 1);
    ifaces.push_back(f);
    return ifaces.back();
}

FakeIface *NetIoFake::find(const std::string &name) {
    for (auto &f : ifaces) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

void NetIoFake::set_carrier(const std::string &name, bool on) {
    FakeIface *f = find(name);
    // An unknown name is added without an IPv4 address, so it answers flag queries but stays out
    // of the SIOCGIFCONF list.
    if (!f) f = &add(name);
    if (on)
        f->flags |= IFF_RUNNING;
    else
        f->flags &= static_cast<short>(~IFF_RUNNING);
}

int NetIoFake::open_socket() {
    if (fail_socket) {
        errno = EMFILE;
        return -1;
    }
    sockets_open++;
    sockets_opened++;
    // Gives 101, 102 and so on, without reusing a number after a close. The ioctl methods ignore
    // the value.
    return 100 + sockets_opened;
}

void NetIoFake::close_socket(int) { sockets_open--; }

int NetIoFake::ioctl_ifreq(int, unsigned long request, struct ifreq *ifr) {
    // The extra byte keeps the copy terminated even if the caller filled all IFNAMSIZ bytes of
    // ifr_name.
    char name[IFNAMSIZ + 1] = {0};
    memcpy(name, ifr->ifr_name, IFNAMSIZ);
    calls.push_back(std::string(request_name(request)) + " " + name);
    // Runs before the lookup, so a callback can add, remove or change an interface and this same
    // call already answers with the new state. Looking up first could leave f dangling.
    if (on_call) on_call(calls.back());
    FakeIface *f = find(name);
    // An unknown name gives ENODEV even if a failure is registered for it, because this check
    // comes first.
    if (!f) {
        errno = ENODEV;
        return -1;
    }
    if (fail.count({name, request})) {
        errno = EIO;
        return -1;
    }
    switch (request) {
    case SIOCGIFFLAGS: ifr->ifr_flags = f->flags; return 0;
    case SIOCGIFADDR:
    case SIOCGIFNETMASK: {
        const std::string &text = request == SIOCGIFADDR ? f->addr : f->mask;
        if (text.empty()) {
            errno = EADDRNOTAVAIL;
            return -1;
        }
        put_addr(request == SIOCGIFADDR ? &ifr->ifr_addr : &ifr->ifr_netmask, text);
        return 0;
    }
    case SIOCGIFHWADDR:
        memset(&ifr->ifr_hwaddr, 0, sizeof ifr->ifr_hwaddr);
        memcpy(ifr->ifr_hwaddr.sa_data, f->mac, 6);
        return 0;
    default: errno = EINVAL; return -1;
    }
}

int NetIoFake::ioctl_ifconf(int, struct ifconf *ifc) {
    calls.push_back("SIOCGIFCONF");
    if (fail_ifconf) {
        errno = EFAULT;
        return -1;
    }
    // As the kernel: whole entries while they fit, interfaces with IPv4 only.
    int used = 0;
    for (const auto &f : ifaces) {
        if (f.addr.empty()) continue;
        // A full buffer is not an error: with room for 24 entries, a 25th addressed interface is
        // silently left out.
        if (ifc->ifc_len - used < static_cast<int>(sizeof(struct ifreq))) break;
        struct ifreq *e = reinterpret_cast<struct ifreq *>(ifc->ifc_buf + used);
        memset(e, 0, sizeof *e);
        strncpy(e->ifr_name, f.name.c_str(), IFNAMSIZ - 1);
        put_addr(&e->ifr_addr, f.addr);
        used += static_cast<int>(sizeof(struct ifreq));
    }
    // ifc_len is the buffer size on entry and the number of bytes filled on return; callers divide
    // it by the entry size to get the count.
    ifc->ifc_len = used;
    return 0;
}
