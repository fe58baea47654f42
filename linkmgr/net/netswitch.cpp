#include "netswitch.h"

#include <signal.h>
#include <stdio.h>

#include "dhcp_client.h"
#include "gateway_restore.h"
#include "resolv_conf.h"
#include "link_probe.h"
#include "log.h"
#include "os.h"
#include "pidlog.h"
#include "proc_lookup.h"
#include "reach_track.h"
#include "route_check.h"
#include "settings.h"
#include "tasks.h"
#include "uplink_led.h"

namespace {

constexpr unsigned kPassPauseMs = 5000;
// Waited after a pass in which every candidate failed. Without an event the next pass adds its own
// 5 s, so 15 s lie between the two.
constexpr unsigned kAllFailedExtraMs = 10000;

void relay(const char *request) { os().relay_request(request, 2); }

// The module's name is read for each pause, so a changed setting takes effect at the next one.
// Returns 1 when an event cut the pause short.
int pass_pause(NetSwitch &ns, unsigned ms) {
    char cellular[kIfNameLen];
    module_interface_name(cellular);
    return link_wake_pause(ns.wake, cellular, ms);
}

// The active uplink re-confirmed: its routes checked and restored.
void recheck_routes(NetSwitch &ns, int active) {
    bool renewed = false;
    checkRouteTableDefault(ns.wanDial, active, ns.lan, &renewed);
    // Its renew is the pass's one: none is due after it.
    if (renewed) ns.wired_renew_due = false;
}

// Every change of uplink starts from no default route at all.
void del_all_defaults() {
    // One "route del default" removes one entry, so three requests clear up to three default
    // routes. The results are ignored because fewer may exist.
    for (int i = 0; i < 3; i++) relay("route del default");
}

// The leases of the uplinks left behind go, but a tracked uplink keeps its
// own: its requests need the address while it waits.
void release_waiting(int uplink) {
    if (reach_tracked(uplink)) return;
    if (uplink == kUplinkWifi)
        ReleaseWifiDhcp();
    else
        Release4GDhcp();
}

int check_wired(NetSwitch &ns, int link_up) {
    int type = settings_int("wired_connect_type", "0");
    int enabled = settings_int("wan_enable", "1");
    if (!link_up || !enabled) {
        if (ns.curLink == kUplinkWired) ns.curLink = kUplinkNone;
        log_gated("netswitch checkPriority set wire error wire is disable\n");
        return -1;
    }
    if (ns.curLink == kUplinkWired) {
        recheck_routes(ns, kUplinkWired);
        if (type == 1 && !os().exists("/etc/resolv.conf") &&
            resolver_source_ok("/tmp/eth0/resolv.conf"))
            relay("cp /tmp/eth0/resolv.conf /etc");
        return 1;
    }
    del_all_defaults();
    uplink_led(0);
    release_waiting(kUplinkWifi);
    release_waiting(kUplinkCellular);
    // No pause here: nothing below waits on the leases just released, and
    // every millisecond is one more without a default route.
    char gw[kIpv4TextLen];
    if (net_setting_ipv4("wan_static_gw", gw)) {
        char cmd[128];
        snprintf(cmd, sizeof cmd, "route add default gw %s dev eth0", gw);
        relay(cmd);
    }
    if (type == 1) {
        renewWiredLease();
        os().sleep_ms(200);
        // The renew above, after the deletions, is the pass's only one: an
        // earlier lease's route would have gone with them or with its release.
        ns.wired_renew_due = false;
        if (wait_file_exist("/tmp/eth0/resolv.conf") && resolver_source_ok("/tmp/eth0/resolv.conf")) {
            log_gated("netswitch checkPriority 33 cp /tmp/eth0/resolv.conf /etc-----\n");
            relay("cp /tmp/eth0/resolv.conf /etc");
        }
    } else {
        set_eth0_dns();
    }
    settings_set("cur_net_policy", "0");
    log_gated("netswitch ------------checkPriority set wire done!--------------\n");
    return 1;
}

int check_wifi(NetSwitch &ns) {
    int enabled = settings_int("wifi_enable", "1");
    int first_type = settings_int("wifi_connect_type", "1");
    if (enabled && first_type == 2) {
        if (ns.curLink == kUplinkWifi) ns.curLink = kUplinkNone;
        log_gated("netswitch checkPriority wifi_ap_en jump to next\n");
        return -1;
    }
    int type = settings_int("wifi_connect_type", "1");
    int stat = os().relay_request("GET_WIFI_STAT", 2);
    log_gated("netswitch checkPriority choice wifi connectType=%d,wifi_en=%d,wifi_stat=%d\n", type,
              enabled, stat);
    if (stat != 2 || !enabled) {
        if (ns.curLink == kUplinkWifi) ns.curLink = kUplinkNone;
        log_gated("netswitch checkPriority set error WIFI is disable\n");
        return -1;
    }
    if (ns.curLink == kUplinkWifi) {
        recheck_routes(ns, kUplinkWifi);
        return 1;
    }
    del_all_defaults();
    uplink_led(0);
    release_waiting(kUplinkCellular);
    if (type == 1) {
        int pid = get_pid_first("udhcpc -i wlan0");
        if (pid >= 1)
            dhcp_renew(pid);
        else
            log_gated("netswitch checkPriority get wifi udhcpc pid error\n");
        os().sleep_ms(100);
        if (wait_file_exist("/tmp/wlan0/resolv.conf") &&
            resolver_source_ok("/tmp/wlan0/resolv.conf")) {
            log_gated("netswitch checkPriority cp /tmp/wlan0/resolv.conf /etc \n");
            relay("cp /tmp/wlan0/resolv.conf /etc");
        }
    } else {
        char gw[kIpv4TextLen];
        if (net_setting_ipv4("wifi_static_gw", gw)) {
            char cmd[128];
            snprintf(cmd, sizeof cmd, "route add default gw %s dev wlan0", gw);
            log_gated("netswitch checkPriority set wifi static gw:\n%s\n", cmd);
            relay(cmd);
        }
        set_wifi_dns();
    }
    settings_set("cur_net_policy", "1");
    log_gated("netswitch ------------checkPriority set wifi DONE!--------------\n");
    return 1;
}

// What sets the 4G module and the 3G modem apart; the rest of a cellular
// candidate's test and activation is one.
struct CellularMode {
    const char *disabled_msg;
    const char *start_msg;
    const char *reconfirmed_msg;  // nullptr: none
    bool release_module_lease;    // the 3G modem releases the 4G module's lease too
    const char *done_msg;
    void (*bring_up)();           // resolver, route or lease, LED
};

// usable: "wire1_enable" and the mode's link-up setting both set.
int activate_cellular(NetSwitch &ns, bool usable, const CellularMode &m) {
    if (!usable) {
        if (ns.curLink == kUplinkCellular) ns.curLink = kUplinkNone;
        log_gated("%s", m.disabled_msg);
        return -1;
    }
    log_gated("%s", m.start_msg);
    if (ns.curLink == kUplinkCellular) {
        recheck_routes(ns, kUplinkCellular);
        if (m.reconfirmed_msg) log_gated("%s", m.reconfirmed_msg);
        return 1;
    }
    del_all_defaults();
    release_waiting(kUplinkWifi);
    if (m.release_module_lease) Release4GDhcp();
    settings_set("cur_net_policy", "2");
    log_gated("%s", m.done_msg);
    m.bring_up();
    return 1;
}

void bring_up_4g() {
    char module[kIfNameLen];
    module_interface_name(module);
    if (settings_int("modem_static_dns", "0") == 1) {
        set_modem_dns();
    } else {
        char path[64];
        snprintf(path, sizeof path, "/tmp/%s/resolv.conf", module);
        if (wait_file_exist(path) && resolver_source_ok(path)) {
            char cmd[128];
            snprintf(cmd, sizeof cmd, "cp /tmp/%s/resolv.conf /etc", module);
            log_always("netswitch checkPriority %s\n", cmd);
            relay(cmd);
        }
    }
    int pid = get_udhcpc_pid();
    if (pid >= 1) {
        uplink_led(1);
        log_gated("netswitch checkPriority relight 4g led\n");
        // A stale pid file may name some other process by now: renew only
        // the client that the process table shows under that pid.
        char pattern[64];
        cellular_dhcp_pattern(pattern, sizeof pattern);
        if (get_pid_first(pattern) == pid) os().kill(pid, SIGUSR1);
    } else {
        log_gated("netswitch checkPriority 4G get_udhcpc_pid error \n");
    }
}

void bring_up_3g() {
    if (wait_file_exist("/tmp/ppp/resolv.conf") && resolver_source_ok("/tmp/ppp/resolv.conf")) {
        log_gated("netswitch checkPriority cp /tmp/ppp/resolv.conf /etc \n");
        relay("cp /tmp/ppp/resolv.conf /etc");
    }
    relay("route add -net 0.0.0.0 netmask 0.0.0.0 dev ppp0");
    uplink_led(1);
    log_gated("netswitch checkPriority relight 3g led\n");
}

const CellularMode k4g = {
    "netswitch checkPriority set error 4G is disable\n",
    "netswitch ------------checkPriority set 4g start!--------------\n",
    nullptr,
    false,
    "netswitch ------------checkPriority set 4g done!--------------\n",
    bring_up_4g,
};

const CellularMode k3g = {
    "netswitch checkPriority set error 3G is disable\n",
    "netswitch ------------checkPriority set 3g start!--------------\n",
    "netswitch ------------checkPriority set 3g done 000!-----------\n",
    true,
    "netswitch ------------checkPriority set 3g done!--------------\n",
    bring_up_3g,
};

int check_4g(NetSwitch &ns) {
    int enabled = settings_int("wire1_enable", "0");
    int linkup = settings_int("lte_linkup", "0");
    log_gated("netswitch checkPriority choice 4G,g3_en=%d,lte_linkup=%d\n,", enabled, linkup);
    return activate_cellular(ns, linkup && enabled, k4g);
}

int check_3g(NetSwitch &ns) {
    int enabled = settings_int("wire1_enable", "0");
    int linkup = settings_int("pppd_linkup", "0");
    log_gated("netswitch checkPriority 888 choice 3g,g3_en=%d,pppd_linkup=%d\n,", enabled, linkup);
    return activate_cellular(ns, linkup && enabled, k3g);
}

int check_cellular(NetSwitch &ns) {
    log_gated("netswitch checkPriority 999 choice 3g,wan_dial=%d\n", ns.wanDial);
    // The same choice cellular_interface_name makes: 2 means the module's own interface, anything
    // else ppp0.
    return ns.wanDial == 2 ? check_4g(ns) : check_3g(ns);
}

}  // namespace

// Holds the calling thread with no time limit while the setting is 1, testing it every 5 s.
void waitLowPower() {
    while (settings_int("low_power_mode", "0") == 1) os().sleep_ms(5000);
}

int checkPriority(NetSwitch &ns, int c) {
    // Every candidate starts by tidying the wired port's subnet route and lease.
    int link_up = checkLinkUp("eth0");
    if (!link_up) {
        checkDelRoute();
        ReleaseNetDhcp();
    } else if (checkEthNetRoute() == 0 && addEthNetRoute() == 1) {
        // eth0 has carrier and no lease. A renew now could bring a route that
        // a wired activation later in this pass deletes, or flushes with its
        // own release; the pass renews once, at its end, if nothing did.
        ns.wired_renew_due = true;
    }
    waitLowPower();
    switch (c) {
    case kUplinkWired: return check_wired(ns, link_up);
    case kUplinkWifi: return check_wifi(ns);
    case kUplinkCellular: return check_cellular(ns);
    default: return 1;  // an unknown code counts as chosen
    }
}

namespace {

void renew_wired_if_due(NetSwitch &ns) {
    if (!ns.wired_renew_due) return;
    ns.wired_renew_due = false;
    renewWiredLease();
}

}  // namespace

void netSwitchPass(NetSwitch &ns) {
    reach_start_if_wanted();
    if (!ns.skip_pause) pass_pause(ns, kPassPauseMs);
    ns.skip_pause = false;
    ns.wanDial = settings_int("wan_dial", "0");
    const int priority[3] = {
        settings_int("net_priority1", "0"),
        settings_int("net_priority2", "1"),
        settings_int("net_priority3", "2"),
    };
    waitLowPower();
    if (checkRouteEmpty() == 0) log_gated("netswitch checkRouteEmpty-----------\n");
    // An uplink whose tracking says down is passed over as one without
    // carrier; when nothing else works, the best of them is kept instead.
    bool unreachable[3] = {};
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 3; i++) {
            const int c = priority[i];
            if (round == 0 && !reach_usable(c)) {
                unreachable[i] = true;
                log_gated("netswitch checkPriority %s unreachable, next\n", uplink_code_to_string(c));
                continue;
            }
            if (round == 1 && !unreachable[i]) continue;
            if (checkPriority(ns, c) >= 1) {
                ns.curLink = c;
                renew_wired_if_due(ns);
                return;
            }
        }
        if (!unreachable[0] && !unreachable[1] && !unreachable[2]) break;
    }
    renew_wired_if_due(ns);
    if (ns.curLink == kUplinkNone) settings_set("cur_net_policy", "-1");
    int n = checkRouteEmpty();
    if (n > 1) {
        del_all_defaults();
        log_gated("netswitch all disable remove default route ret=%d\n", n);
    }
    ns.skip_pause = pass_pause(ns, kAllFailedExtraMs) == 1;
}

void *netSwitchTask(void *) {
    pidlog_write("netSwitchTask");
    // Static, so curLink and the event state last from pass to pass and the 8 KB event buffer
    // stays off the thread's stack. A second thread running this task would share it without a
    // lock.
    static NetSwitch ns;
    for (;;) netSwitchPass(ns);
}
