#include "reach_track.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>

#include "icmp_echo.h"
#include "link_events.h"
#include "log.h"
#include "netio.h"
#include "os.h"
#include "pidlog.h"
#include "reach_io.h"
#include "reach_shared.h"
#include "settings.h"
#include "task.h"
#include "validate.h"

namespace {

constexpr const char *kPrefix[kReachUplinks] = {"wan", "wifi", "modem"};
constexpr unsigned kIdleMs = 5000;          // settings looked at again while nothing is tracked
constexpr long long kRttRepublishMs = 30000;  // a changed round-trip time is written at most this often
constexpr size_t kProbeLen = kIcmpHeaderLen + 8;  // header and 8 bytes: the smallest usual echo
constexpr size_t kRouteMax = 1024 * 1024;

std::mutex g_gw_mutex;
struct Learned {
    char ifname[kIfNameLen];
    uint32_t gw;
} g_gw[8];

void learn(const char *ifname, uint32_t gw) {
    std::lock_guard<std::mutex> lock(g_gw_mutex);
    Learned *free_slot = nullptr;
    for (Learned &l : g_gw) {
        if (strcmp(l.ifname, ifname) == 0) {
            l.gw = gw;
            return;
        }
        if (!free_slot && !l.ifname[0]) free_slot = &l;
    }
    if (!free_slot) free_slot = &g_gw[0];
    snprintf(free_slot->ifname, sizeof free_slot->ifname, "%s", ifname);
    free_slot->gw = gw;
}

uint32_t learned_gw(const char *ifname) {
    std::lock_guard<std::mutex> lock(g_gw_mutex);
    for (const Learned &l : g_gw)
        if (l.ifname[0] && strcmp(l.ifname, ifname) == 0) return l.gw;
    return 0;
}

void key(char *buf, size_t size, int u, const char *what) {
    snprintf(buf, size, "%s_track_%s", kPrefix[u], what);
}

const char *state_text(int s) { return s == kReachUp ? "up" : s == kReachDown ? "down" : "off"; }

void relay(const char *cmd) { os().relay_request(cmd, 2); }

// The table of an uplink's own requests: 201 wired, 202 Wi-Fi, 203 cellular;
// its rule takes only what leaves through that interface by name (the
// tracker's requests), so no other traffic changes its way.
int table_of(int u) { return 201 + u; }

void drop_route_table(ReachUplink &up, int u) {
    char cmd[96];
    if (up.rule_set) {
        snprintf(cmd, sizeof cmd, "ip rule del pref %d", 1000 + table_of(u));
        relay(cmd);
    }
    // Flushed even when the route was last seen gone: it may have been set again.
    if (up.rule_set || up.route_set) {
        snprintf(cmd, sizeof cmd, "ip route flush table %d", table_of(u));
        relay(cmd);
    }
    up.rule_set = up.route_set = false;
    up.route_gw = 0;
    up.route_if[0] = '\0';
}

// The static gateway of an uplink set up without DHCP, 0 when none.
uint32_t static_gw(int u) {
    const bool is_static = (u == 0 && settings_int("wired_connect_type", "0") != 1) ||
                           (u == 1 && settings_int("wifi_connect_type", "1") != 1);
    char gw[kIpv4TextLen];
    if (!is_static || !net_setting_ipv4(u == 0 ? "wan_static_gw" : "wifi_static_gw", gw)) return 0;
    struct in_addr a;
    return inet_aton(gw, &a) ? a.s_addr : 0;
}

void ensure_route_table(ReachUplink &up, int u, const char *ifname) {
    char cmd[128];
    if (strcmp(up.route_if, ifname) != 0) drop_route_table(up, u);
    if (!up.rule_set) {
        // One left by an earlier run would stay beside the new one.
        snprintf(cmd, sizeof cmd, "ip rule del pref %d", 1000 + table_of(u));
        relay(cmd);
        snprintf(cmd, sizeof cmd, "ip rule add pref %d oif %s lookup %d", 1000 + table_of(u), ifname,
                 table_of(u));
        relay(cmd);
        up.rule_set = true;
        snprintf(up.route_if, sizeof up.route_if, "%s", ifname);
    }
    uint32_t gw = learned_gw(ifname);
    if (!gw) gw = static_gw(u);
    const bool point_to_point = strncmp(ifname, "ppp", 3) == 0;
    if (!gw && !point_to_point) return;  // nowhere to send the far requests yet
    if (up.route_set && up.route_gw == gw) return;
    if (gw) {
        char dotted[INET_ADDRSTRLEN];
        struct in_addr a;
        a.s_addr = gw;
        inet_ntop(AF_INET, &a, dotted, sizeof dotted);
        snprintf(cmd, sizeof cmd, "ip route replace default via %s dev %s table %d", dotted, ifname,
                 table_of(u));
    } else {
        snprintf(cmd, sizeof cmd, "ip route replace default dev %s table %d", ifname, table_of(u));
    }
    relay(cmd);
    up.route_set = true;
    up.route_gw = gw;
}

// Carrier and IPv4 address of ifname; false when either is missing.
bool uplink_source(const char *ifname, uint32_t *src) {
    NetSocket sock;
    if (!sock.valid()) return false;
    struct ifreq req;
    memset(&req, 0, sizeof req);
    snprintf(req.ifr_name, sizeof req.ifr_name, "%s", ifname);
    if (netio().ioctl_ifreq(sock.get(), SIOCGIFFLAGS, &req) < 0 || !(req.ifr_flags & IFF_RUNNING))
        return false;
    memset(&req, 0, sizeof req);
    snprintf(req.ifr_name, sizeof req.ifr_name, "%s", ifname);
    if (netio().ioctl_ifreq(sock.get(), SIOCGIFADDR, &req) < 0) return false;
    struct sockaddr_in sin;
    memcpy(&sin, &req.ifr_addr, sizeof sin);
    if (sin.sin_family != AF_INET || sin.sin_addr.s_addr == 0) return false;
    *src = sin.sin_addr.s_addr;
    return true;
}

long long wall_s() {
    struct timeval tv;
    return os().get_time(&tv) == 0 ? static_cast<long long>(tv.tv_sec) : 0;
}

void publish_state(const ReachUplink &up, int u) {
    char k[40], v[32];
    key(k, sizeof k, u, "state");
    settings_set(k, state_text(up.state));
    key(k, sizeof k, u, "changed");
    snprintf(v, sizeof v, "%lld", wall_s());
    settings_set(k, v);
}

void publish_rtt(ReachUplink &up, int u, long long now) {
    char k[40];
    key(k, sizeof k, u, "rtt_ms");
    settings_set_int(k, up.rtt_ms);
    up.published_rtt = up.rtt_ms;
    up.rtt_published_ms = now;
}

// counts: a change of reachability (not tracking turned on or off).
void set_state(ReachTracker &t, int u, int state, bool counts = true) {
    ReachUplink &up = t.up[u];
    if (up.state == state) return;
    const bool usable_before = up.state != kReachDown;
    up.state = state;
    if (counts) t.changes++;
    reach_shared_store(u, state);
    publish_state(up, u);
    if (counts)
        log_always("linkmgr: %s reachability %s\n", kPrefix[u], state_text(state));
    else
        log_always("linkmgr: %s reachability tracking %s\n", kPrefix[u], state == kReachOff ? "off" : "on");
    if (usable_before == (state != kReachDown)) return;
    // The loop looks at once, as on a carrier change.
    reach_shared_changed();
    link_events().poke();
}

std::vector<std::string> *g_notes_sink = nullptr;
void collect_note(const std::string &m) {
    if (g_notes_sink) g_notes_sink->push_back(m);
}

void read_settings(ReachTracker &t) {
    std::vector<std::string> notes;
    g_notes_sink = &notes;
    reach_read_config(&t.cfg, collect_note);
    g_notes_sink = nullptr;
    std::string joined;
    for (const std::string &n : notes) joined += n + "\n";
    // Said once per change of what is refused, not every round.
    if (joined != t.notes) {
        for (const std::string &n : notes) log_always("%s\n", n.c_str());
        t.notes = joined;
    }
}

void learn_from_table() {
    std::string text;
    if (os().read_file("/proc/net/route", &text, kRouteMax) != 0) return;
    std::vector<RouteEntry> routes;
    if (route_table_parse(text, &routes) > 0) reach_learn_gateways(routes);
}

bool is_target(const ReachConfig &c, int u, uint32_t a) {
    for (int i = 0; i < c.ntargets[u]; i++)
        if (c.targets[u][i] == a) return true;
    return false;
}

// One packet of the socket, in round `round`.
void take_reply(ReachTracker &t, uint16_t round, const uint8_t *buf, int n) {
    IcmpEchoReply r;
    if (n <= 0 || !icmp_echo_reply_parse(buf, static_cast<size_t>(n), kIcmpHeaderLen, &r)) return;
    const int u = r.seq & 3;
    if (r.ident != t.ident || u >= kReachUplinks || !is_target(t.cfg, u, r.source)) return;
    ReachUplink &up = t.up[u];
    const long long at = os().monotonic_ms();
    if ((r.seq >> 2) != round) {
        // The last round's answer, after it was given up: the path got
        // slower; the full timeout again until new times are known.
        if ((r.seq >> 2) == ((round - 1) & 0x3fff) && up.prev_lost) up.nrtt = up.rtt_next = 0;
        return;
    }
    if (!up.probed || up.got) return;
    if (at > up.deadline_ms) {
        up.nrtt = up.rtt_next = 0;  // late, likewise
        return;
    }
    up.got = true;
    up.rtt_ms = static_cast<int>(at - up.sent_ms);
    up.rtt_hist[up.rtt_next] = up.rtt_ms;
    up.rtt_next = (up.rtt_next + 1) % kReachRttKept;
    if (up.nrtt < kReachRttKept) up.nrtt++;
}

}  // namespace

unsigned reach_wait_ms(const ReachUplink &up, unsigned timeout_ms) {
    if (up.nrtt == 0) return timeout_ms;
    int longest = 0;
    for (int i = 0; i < up.nrtt; i++)
        if (up.rtt_hist[i] > longest) longest = up.rtt_hist[i];
    const long wait = 4L * longest < kReachWaitMinMs ? kReachWaitMinMs : 4L * longest;
    return wait < static_cast<long>(timeout_ms) ? static_cast<unsigned>(wait) : timeout_ms;
}

void reach_uplink_ifname(int uplink, char out[kIfNameLen]) {
    if (uplink == 0)
        snprintf(out, kIfNameLen, "eth0");
    else if (uplink == 1)
        snprintf(out, kIfNameLen, "wlan0");
    else
        cellular_interface_name(settings_int("wan_dial", "0"), out);
}

unsigned reach_interval_ms(const ReachTracker &t) {
    for (int u = 0; u < kReachUplinks; u++)
        if (t.up[u].state != kReachOff) return t.cfg.interval_ms;
    return kIdleMs;
}

int reach_round(ReachTracker &t) {
    const unsigned before = t.changes;
    read_settings(t);
    bool any = false;
    for (int u = 0; u < kReachUplinks; u++) {
        ReachUplink &up = t.up[u];
        if (t.cfg.ntargets[u] == 0) {
            if (up.state != kReachOff) {
                drop_route_table(up, u);
                set_state(t, u, kReachOff, false);
                up = ReachUplink();
            }
            continue;
        }
        any = true;
        if (up.state == kReachOff) {
            // Usable until it has had its chance to answer.
            up.lost = up.answered = 0;
            set_state(t, u, kReachUp, false);
        }
    }
    if (!any) {
        if (t.open) reach_io().close();
        t.open = false;
        return static_cast<int>(t.changes - before);
    }
    if (!t.open) {
        if (reach_io().open() != 0) {
            if (!t.open_failed) log_always("linkmgr: reachability socket: %s\n", strerror(errno));
            t.open_failed = true;
            return static_cast<int>(t.changes - before);
        }
        t.open = true;
        t.open_failed = false;
    }
    learn_from_table();
    t.round++;
    const uint16_t round = static_cast<uint16_t>(t.round & 0x3fff);
    uint8_t buf[1500];
    // Answers that came after their round gave up, before this round's waits are set.
    for (int n; (n = reach_io().receive(0, buf, sizeof buf)) > 0;) take_reply(t, round, buf, n);
    for (int u = 0; u < kReachUplinks; u++) {
        ReachUplink &up = t.up[u];
        up.probed = up.got = false;
        if (t.cfg.ntargets[u] == 0) continue;
        char ifname[kIfNameLen];
        reach_uplink_ifname(u, ifname);
        uint32_t src;
        // No carrier or address: nothing can be sent and the state stays as
        // it was (the loop does not use the uplink anyway).
        if (!uplink_source(ifname, &src)) {
            up.route_set = false;  // the kernel drops the table's route with the address
            continue;
        }
        ensure_route_table(up, u, ifname);
        up.probed = true;
        up.sent_ms = os().monotonic_ms();
        up.deadline_ms = up.sent_ms + reach_wait_ms(up, t.cfg.timeout_ms);
        for (int i = 0; i < t.cfg.ntargets[u]; i++) {
            uint8_t pkt[kProbeLen] = {};
            memcpy(pkt + kIcmpHeaderLen, "linkmgr", 7);
            // The uplink in the sequence number's low bits: one target may serve several.
            icmp_echo_request(pkt, sizeof pkt, t.ident, static_cast<uint16_t>((round << 2) | u));
            reach_io().send(ifname, src, t.cfg.targets[u][i], pkt, sizeof pkt);
            t.sent++;
        }
    }
    for (;;) {
        const long long now = os().monotonic_ms();
        long long deadline = 0;
        for (const ReachUplink &up : t.up)
            if (up.probed && !up.got && up.deadline_ms > now && up.deadline_ms > deadline)
                deadline = up.deadline_ms;
        if (deadline == 0) break;  // each answered or given up
        int n = reach_io().receive(static_cast<unsigned>(deadline - now), buf, sizeof buf);
        if (n < 0) {
            // A socket of no use: a new one next round.
            reach_io().close();
            t.open = false;
            break;
        }
        take_reply(t, round, buf, n);
    }
    const long long now = os().monotonic_ms();
    for (int u = 0; u < kReachUplinks; u++) {
        ReachUplink &up = t.up[u];
        up.prev_lost = up.probed && !up.got;
        if (!up.probed) continue;
        if (up.got) {
            up.answered++;
            up.lost = 0;
            if (up.state == kReachDown && up.answered >= t.cfg.up_after) set_state(t, u, kReachUp);
            if (up.rtt_ms != up.published_rtt && now - up.rtt_published_ms >= kRttRepublishMs)
                publish_rtt(up, u, now);
        } else {
            // The route may have gone with an address flushed and given back
            // (a renew): it is set again before the next round.
            up.route_set = false;
            up.lost++;
            up.answered = 0;
            if (up.state == kReachUp && up.lost >= t.cfg.down_after) set_state(t, u, kReachDown);
        }
    }
    return static_cast<int>(t.changes - before);
}

void *reachTrackTask(void *) {
    pidlog_write("reachTrackTask");
    static ReachTracker t;
    t.ident = static_cast<uint16_t>(getpid() & 0xffff);
    for (;;) {
        const long long start = os().monotonic_ms();
        reach_round(t);
        const long long next = start + reach_interval_ms(t);
        const long long now = os().monotonic_ms();
        if (next > now) os().sleep_ms(static_cast<unsigned>(next - now));
    }
}

void reach_start_if_wanted() {
    if (reach_shared_started()) return;
    bool wanted = false;
    for (int u = 0; u < kReachUplinks && !wanted; u++) {
        const char *v = settings_get(reach_targets_key(u));
        wanted = v && v[0];
    }
    if (!wanted) return;
    reach_shared_set_started();
    create_task("reachTrackTask", 99, 0, 40960, reachTrackTask, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void reach_learn_gateways(const std::vector<RouteEntry> &routes) {
    for (const RouteEntry &r : routes)
        if (route_is_up(r) && r.dest == 0 && r.mask == 0 && r.gateway != 0 && is_ifname(r.ifname))
            learn(r.ifname, r.gateway);
}

void reach_forget_gateways() {
    std::lock_guard<std::mutex> lock(g_gw_mutex);
    memset(g_gw, 0, sizeof g_gw);
}
