/*
 * Answers questions about interfaces through netio() ioctls, and about the routing table and files
 * through os(). The ioctl probes hold a NetSocket for one call, and its destructor closes it on
 * each return path. GetNetPara combines both sources: it searches the interface list for the name,
 * queries address, mask and MAC one by one, and takes the gateway from get_default_gw.
 */
#include "link_probe.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <string>

#include "ipv4_addr.h"
#include "log.h"
#include "netio.h"
#include "os.h"
#include "route_table.h"

namespace {

void copy_ifname(struct ifreq *ifr, const char *name) {
    // Zeroing first and copying at most 15 characters keeps the name NUL-terminated; a longer one
    // is cut.
    memset(ifr, 0, sizeof *ifr);
    strncpy(ifr->ifr_name, name, IFNAMSIZ - 1);
}

void format_ipv4_sockaddr(const struct sockaddr *sa, char *out) {
    Ipv4 a;
    // sockaddr_in: family, port, then the address in network (written) order.
    memcpy(a.o, sa->sa_data + 2, 4);
    char text[kIpv4TextLen];
    ipv4_format(a, text);
    snprintf(out, kNetParaLen, "%s", text);
}

}  // namespace

int checkLinkUp(const char *ifname) {
    NetSocket sock;
    if (!sock.valid()) {
        log_gated("%s:%d Open socket error!\n", __FILE_NAME__, __LINE__);
        return 0;
    }
    struct ifreq ifr;
    copy_ifname(&ifr, ifname);
    if (netio().ioctl_ifreq(sock.get(), SIOCGIFFLAGS, &ifr) < 0) {
        log_gated("%s:%d IOCTL error!\n", __FILE_NAME__, __LINE__);
        log_gated("Maybe ethernet inferface %s is not valid!", ifname);
        return 0;
    }
    // IFF_UP alone is not enough: an interface that is enabled but not running gives 0.
    return (ifr.ifr_flags & IFF_RUNNING) ? 1 : 0;
}

// When no entry matches, the buffers are not written, yet the log at the end reads them, so
// callers must pass them in already initialised.
int GetNetPara(char *ip_addr, char *ip_mask, char *ip_gateway, unsigned char *mac,
               const char *ifname) {
    if (!ip_addr || !ip_mask || !ip_gateway || !mac) return 0;
    int count = 0;
    {
        NetSocket sock;
        if (!sock.valid()) {
            print_perror("cpm: socket");
        } else {
            struct ifreq list[kIfListEntries];
            struct ifconf ifc;
            memset(&ifc, 0, sizeof ifc);
            ifc.ifc_len = sizeof list;
            ifc.ifc_req = list;
            if (netio().ioctl_ifconf(sock.get(), &ifc) < 0) {
                print_perror("cpm: ioctl");
            } else {
                // The kernel replaces ifc_len with the bytes it used: with 32-byte entries, 64
                // bytes give n = 2. The clamps below keep the loop inside list.
                int n = ifc.ifc_len / static_cast<int>(sizeof(struct ifreq));
                if (n < 0) n = 0;
                if (n > kIfListEntries) n = kIfListEntries;
                log_gated("netswitch GetNetPara interface num is intrface=%d\n", n);
                for (int i = n - 1; i >= 0; i--) {
                    // A name may fill all 16 bytes of ifr_name without a NUL, so the extra zero
                    // byte is what ends the string for strcmp.
                    char name[IFNAMSIZ + 1] = {0};
                    memcpy(name, list[i].ifr_name, IFNAMSIZ);
                    log_gated("netswitch GetNetPara buf[%d].ifr_name:%s\n", i, name);
                    if (strcmp(name, ifname) != 0) continue;
                    // Counted before the queries, so a failed one is only logged: its output stays
                    // as it was and the entry still counts.
                    count++;
                    char what[IFNAMSIZ + 32];
                    snprintf(what, sizeof what, "cpm: ioctl device %s", name);
                    struct ifreq req;
                    copy_ifname(&req, name);
                    if (netio().ioctl_ifreq(sock.get(), SIOCGIFFLAGS, &req) < 0) {
                        print_perror(what);
                    } else {
                        if (req.ifr_flags & IFF_PROMISC) print_out("the interface is PROMISC\n");
                        if (!(req.ifr_flags & IFF_UP)) print_out("the interface status is DOWN\n");
                    }
                    // Flags, address, mask and MAC share one union in ifreq, so the request is
                    // rebuilt before each query and no earlier answer carries over.
                    copy_ifname(&req, name);
                    if (netio().ioctl_ifreq(sock.get(), SIOCGIFADDR, &req) < 0)
                        print_perror(what);
                    else
                        format_ipv4_sockaddr(&req.ifr_addr, ip_addr);
                    copy_ifname(&req, name);
                    if (netio().ioctl_ifreq(sock.get(), SIOCGIFNETMASK, &req) < 0)
                        print_perror(what);
                    else
                        format_ipv4_sockaddr(&req.ifr_netmask, ip_mask);
                    get_default_gw(ip_gateway);
                    copy_ifname(&req, name);
                    if (netio().ioctl_ifreq(sock.get(), SIOCGIFHWADDR, &req) < 0)
                        print_perror(what);
                    else
                        memcpy(mac, req.ifr_hwaddr.sa_data, 6);
                }
            }
        }
    }
    // Six two-digit bytes, five colons and the NUL make exactly 18.
    char mac_text[18];
    snprintf(mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
    log_gated("netswitch getNetPara:%s\n ip_addr=%s\n ip_mask=%s\n ip_gateway=%s\n MAC=%s\n retn=%d \n",
              ifname, ip_addr, ip_mask, ip_gateway, mac_text, count);
    return count;
}

int get_default_gw(char *ip_gateway) {
    // Cleared before the read, so an unreadable table and one without a default route both leave
    // an empty text; only the return value tells them apart.
    ip_gateway[0] = '\0';
    std::string text;
    if (os().read_file("/proc/net/route", &text, 64 * 1024) != 0) return -1;
    char gw[kIpv4TextLen];
    if (route_default_gateway(text, gw)) snprintf(ip_gateway, kNetParaLen, "%s", gw);
    return 0;
}

int wait_file_exist(const char *path) {
    if (os().exists(path)) return 1;
    // Blocks the calling thread for up to 25 s when the file never appears; one created after 7 s
    // is found by the test at 10 s.
    for (int i = 0; i < 5; i++) {
        os().sleep_ms(5000);
        if (os().exists(path)) return 1;
    }
    log_gated("netswitch checkPriority %s not exits\n", path);
    return 0;
}
