/*
 * Answers questions about network interfaces and steers udhcpc clients by signal. Interface flags
 * and addresses come from ioctls through a NetSocket; the default gateway and a client's signal
 * state come from text under /proc. The release and reset functions look a client up by its
 * command line and signal it only when a pid of at least 1 comes back; for the cellular client the
 * pid from get_udhcpc_pid must agree as well. Where one client gets both signals, the release has
 * to be taken before the renew is sent. Nothing is remembered between calls.
 */
#include "link_probe.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <string>

#include "log.h"
#include "net_values.h"
#include "netio.h"
#include "os.h"
#include "proc_lookup.h"
#include "proc_signal.h"
#include "route_table.h"
#include "settings.h"

namespace {

// Part of the command line that cellular_dhcp_pattern builds, so it must stay the path the
// cellular client is started with, or the lookup finds no process.
const char kPidFile[] = "/tmp/run/udhcpc.pid";
// The renew sequence's bound between release and renew.
constexpr unsigned kRenewGapMs = 100;

// kSignalUnknown is kept apart from kSignalNotYet because polling again is of no use when /proc
// gives no answer.
enum SignalState { kSignalTaken, kSignalNotYet, kSignalUnknown };

// Whether pid has taken sig: no longer pending, and asleep since. A process
// can only go back to sleep after the handler ran. Pending is read before
// the state: in the other order a process seen asleep with the signal still
// pending, then woken, would pass.
SignalState signal_state(int pid, int sig) {
    char path[32];
    std::string text;
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    uint64_t pending;
    if (os().read_file(path, &text, 8192) != 0 ||
        proc_status_pending(text.data(), text.size(), &pending) != 0)
        return kSignalUnknown;
    if (pending & proc_signal_bit(sig)) return kSignalNotYet;
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    char state;
    if (os().read_file(path, &text, 1024) != 0 ||
        proc_stat_state(text.data(), text.size(), &state) != 0)
        return kSignalUnknown;
    // Only interruptible sleep counts; a process that is running or in another state may still be
    // inside its handler.
    return state == 'S' ? kSignalTaken : kSignalNotYet;
}

// Waits, at most limit_ms, until pid has taken sig; a process /proc cannot
// show waits the whole limit, as the fixed pause did.
void wait_signal_taken(int pid, int sig, unsigned limit_ms) {
    long long start = os().monotonic_ms();
    for (;;) {
        SignalState st = signal_state(pid, sig);
        if (st == kSignalTaken) return;
        long long spent = os().monotonic_ms() - start;
        // A negative span would make the remaining sleep below longer than limit_ms.
        if (spent < 0) spent = 0;
        if (spent >= limit_ms) return;
        // Sleeps off what is left in one go: with a limit of 100 and 30 ms spent, 70 ms remain.
        if (st == kSignalUnknown) {
            os().sleep_ms(static_cast<unsigned>(limit_ms - spent));
            return;
        }
        os().sleep_ms(1);
    }
}

// Clearing first and copying at most IFNAMSIZ - 1 bytes keeps the name terminated; a longer name
// is cut.
void copy_ifname(struct ifreq *ifr, const char *name) {
    memset(ifr, 0, sizeof *ifr);
    strncpy(ifr->ifr_name, name, IFNAMSIZ - 1);
}

// out must hold kNetParaLen bytes. The four address bytes are copied as they lie, so no byte order
// conversion is needed.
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
    // IFF_RUNNING rather than IFF_UP: an interface can be enabled while its cable is out.
    return (ifr.ifr_flags & IFF_RUNNING) ? 1 : 0;
}

// Each output is written on its own, so one failed query leaves that buffer as it was and the
// others are still filled. The closing log reads all four buffers even when no entry matched, so
// the three texts must be terminated on entry. A null output pointer returns 0 at once.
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
                // The ioctl sets ifc_len to the bytes used: with 32-byte entries, 64 bytes give n
                // = 2. The clamps keep the index inside list.
                int n = ifc.ifc_len / static_cast<int>(sizeof(struct ifreq));
                if (n < 0) n = 0;
                if (n > kIfListEntries) n = kIfListEntries;
                log_gated("netswitch GetNetPara interface num is intrface=%d\n", n);
                for (int i = n - 1; i >= 0; i--) {
                    // One byte more than the field, so a name that fills all IFNAMSIZ bytes is
                    // still terminated.
                    char name[IFNAMSIZ + 1] = {0};
                    memcpy(name, list[i].ifr_name, IFNAMSIZ);
                    log_gated("netswitch GetNetPara buf[%d].ifr_name:%s\n", i, name);
                    if (strcmp(name, ifname) != 0) continue;
                    // Counted before the queries, so a match counts even if they fail. With
                    // several matches the lowest index is handled last and its values stay.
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
                    // The answers share one union inside ifreq, so the request is rebuilt before
                    // each query to drop the previous answer.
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
    char mac_text[18];
    snprintf(mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
    log_gated("netswitch getNetPara:%s\n ip_addr=%s\n ip_mask=%s\n ip_gateway=%s\n MAC=%s\n retn=%d \n",
              ifname, ip_addr, ip_mask, ip_gateway, mac_text, count);
    return count;
}

// The text is emptied first, so a failed read and a table without a default route both leave "",
// and only the return value tells them apart.
int get_default_gw(char *ip_gateway) {
    ip_gateway[0] = '\0';
    std::string text;
    if (os().read_file("/proc/net/route", &text, 64 * 1024) != 0) return -1;
    char gw[kIpv4TextLen];
    if (route_default_gateway(text, gw)) snprintf(ip_gateway, kNetParaLen, "%s", gw);
    return 0;
}

// Blocks the caller for up to 25 s (5 pauses of 5 s, six tests in all) before it gives up with 0.
int wait_file_exist(const char *path) {
    if (os().exists(path)) return 1;
    for (int i = 0; i < 5; i++) {
        os().sleep_ms(5000);
        if (os().exists(path)) return 1;
    }
    log_gated("netswitch checkPriority %s not exits\n", path);
    return 0;
}

// The caller must check that pid is at least 1: kill treats zero and negative values as process
// groups.
void dhcp_renew(int pid) {
    os().kill(pid, SIGUSR2);
    // udhcpc's handlers queue signals on a self-pipe in the order they run,
    // but two pending at once are delivered lowest number first (SIGUSR1):
    // the renew goes only once the release is queued.
    wait_signal_taken(pid, SIGUSR2, kRenewGapMs);
    os().kill(pid, SIGUSR1);
}

// A 64-byte buffer is enough: 10 characters, a name of up to 15, then 4 and 19 make 48 plus the
// NUL.
void cellular_dhcp_pattern(char *buf, int size) {
    char ifname[kIfNameLen];
    module_interface_name(ifname);
    snprintf(buf, static_cast<size_t>(size), "udhcpc -i %s -p %s", ifname, kPidFile);
}

// Sends the release alone, with no wait for the client to take it; any connect type but 1 is left
// alone.
void ReleaseWifiDhcp() {
    int type = settings_int("wifi_connect_type", "1");
    log_gated("netswitch ReleaseWifiDhcp wifi connectType=%d\n", type);
    if (type != 1) {
        log_gated("netswitch ReleaseWifiDhcp udhcpc not found!!\n");
        return;
    }
    int pid = get_pid_first("udhcpc -i wlan0");
    log_gated("netswitch ReleaseWifiDhcp pid:%d\n", pid);
    if (pid >= 1) os().kill(pid, SIGUSR2);
}

void ReleaseNetDhcp() {
    int type = settings_int("wired_connect_type", "0");
    if (type != 1) {
        log_gated("netswitch ReleaseNetDhcp connectType=%d\n", type);
        return;
    }
    int pid = get_pid_first("udhcpc -i eth0");
    log_gated("netswitch ReleaseNetDhcp pid:%d\n", pid);
    if (pid >= 1) os().kill(pid, SIGUSR2);
}

// Signals only if the process table and get_udhcpc_pid name the same pid; with 412 from one and 97
// from the other nothing is sent.
void Release4GDhcp() {
    char pattern[64];
    cellular_dhcp_pattern(pattern, sizeof pattern);
    log_gated("Release4GDhcp qure %s\n", pattern);
    int ps_pid = get_pid_first(pattern);
    if (ps_pid < 1) return;
    int file_pid = get_udhcpc_pid();
    log_gated("netswitch Release4GDhcp get_udhcpc_pid pid=%d \n", file_pid);
    log_gated("netswitch Release4GDhcp ps pid=%d \n", ps_pid);
    if (file_pid >= 1 && file_pid == ps_pid) {
        log_gated("netswitch Release4GDhcp kill %d \n", file_pid);
        os().kill(file_pid, SIGUSR2);
        return;
    }
    log_gated("netswitch Release4GDhcp done \n");
}

// Same two-pid check as Release4GDhcp, but the client is then made to release and renew, which can
// take up to the renew gap.
void reset4GDhcp() {
    char pattern[64];
    cellular_dhcp_pattern(pattern, sizeof pattern);
    log_gated("reset4GDhcp qure %s\n", pattern);
    int ps_pid = get_pid_first(pattern);
    if (ps_pid < 1) {
        log_gated("netswitch udhcpc -i wan0 -p /tmp/run/udhcpc.pid not start\n");
        return;
    }
    int file_pid = get_udhcpc_pid();
    log_gated("netswitch reset4GDhcp get_udhcpc_pid pid=%d \n", file_pid);
    log_gated("netswitch reset4GDhcp ps pid=%d \n", ps_pid);
    if (file_pid >= 1 && file_pid == ps_pid) {
        log_gated("netswitch reset4GDhcp SIGUSR1 %d \n", file_pid);
        dhcp_renew(file_pid);
        return;
    }
    log_gated("netswitch reset4GDhcp error \n");
}
