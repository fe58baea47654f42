/*
 * Moves NAT and forwarding from one outgoing interface to the next through shell iptables
 * commands. The name kept in LanShare is what lets a later call delete the rules this call adds,
 * so the stored name and the installed rules have to change together.
 */
#include "lan_share.h"

#include <stdio.h>
#include <string.h>

#include "log.h"
#include "net_values.h"
#include "os.h"

namespace {

// Command lines are cut to 99 characters, as the device's tools have always seen them.
void run(const char *fmt, const char *ifname) {
    // With a 15-character name the longest rule here comes to 67 characters, so interface names of
    // that size are never cut.
    char cmd[100];
    snprintf(cmd, sizeof cmd, fmt, ifname);
    os().shell(cmd);
}

}  // namespace

void lan_share_update(LanShare &lan, const char *candidate) {
    if (!candidate[0] || strcmp(candidate, lan.default_route_for_lan) == 0) return;
    // The 4G module's masquerading goes first, whatever the dial mode.
    char module[kIfNameLen];
    module_interface_name(module);
    run("iptables -t nat -D POSTROUTING -o %s --jump MASQUERADE", module);
    // This points into the buffer that the snprintf below overwrites, so the old rules must be
    // deleted before the new name is stored.
    const char *old = lan.default_route_for_lan;
    if (old[0]) {
        run("iptables -t nat -D POSTROUTING -o %s --jump MASQUERADE", old);
        run("iptables -D FORWARD -i %s -j ACCEPT", old);
        run("iptables -D FORWARD -o %s -j ACCEPT", old);
    }
    os().shell("echo 1 >>/proc/sys/net/ipv4/ip_forward");
    run("iptables -t nat -A POSTROUTING -o %s --jump MASQUERADE", candidate);
    run("iptables -A FORWARD -i %s -j ACCEPT", candidate);
    run("iptables -A FORWARD -o %s -j ACCEPT", candidate);
    snprintf(lan.default_route_for_lan, sizeof lan.default_route_for_lan, "%s", candidate);
    log_gated("netswitch default_route_for_lan :%s\n", lan.default_route_for_lan);
}
