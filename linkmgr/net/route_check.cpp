#include "route_check.h"

#include <string>
#include <vector>

#include "dhcp_client.h"
#include "gateway_restore.h"
#include "lan_share.h"
#include "log.h"
#include "net_values.h"
#include "os.h"
#include "reach_track.h"
#include "route_table.h"
#include "uplink_code.h"
#include "uplink_led.h"

namespace {

// Far beyond any route table of the device.
constexpr size_t kTableMax = 1024 * 1024;

// -2 when the table cannot be read, -1 when it has no header line, else the
// number of records.
int read_routes(std::vector<RouteEntry> *routes) {
    std::string text;
    // An unreadable file gets its own code because callers log only the missing header, not a
    // failed read.
    if (os().read_file("/proc/net/route", &text, kTableMax) != 0) return -2;
    return route_table_parse(text, routes);
}

void del_default(const char *ifname) {
    char cmd[128];
    snprintf(cmd, sizeof cmd, "route del default %s", ifname);
    os().relay_request(cmd, 2);
}

// Pairs the two steps so that each branch dropping the cellular default also puts the LED out.
void cellular_led_off_and_del(const char *cell_if) {
    uplink_led(0);
    del_default(cell_if);
}

}  // namespace

int checkRouteEmpty() {
    std::vector<RouteEntry> routes;
    if (read_routes(&routes) < 0) return 0;
    return route_count_up(routes);
}

int checkEthNetRoute() {
    std::vector<RouteEntry> routes;
    if (read_routes(&routes) < 0) return 0;
    return route_first_eth0_subnet(routes) ? 1 : 0;
}

int checkDelRoute() {
    std::vector<RouteEntry> routes;
    int rc = read_routes(&routes);
    if (rc == -2) return 0;
    if (rc < 0) {
        log_gated("netswitch ERROR_EXIT checkDelRoute\n");
        return 0;
    }
    // r points into routes, so the vector must stay unchanged until the command is built.
    if (const RouteEntry *r = route_first_eth0_subnet(routes)) {
        char cmd[128];
        route_del_net_command(*r, cmd, sizeof cmd);
        os().relay_request(cmd, 2);
    }
    return 1;
}

int checkRouteTableDefault(int wan_dial, int active, LanShare &lan, bool *wired_renewed) {
    if (wired_renewed) *wired_renewed = false;
    char cell_if[kIfNameLen];
    cellular_interface_name(wan_dial, cell_if);
    std::vector<RouteEntry> routes;
    int rc = read_routes(&routes);
    if (rc == -2) return 0;
    if (rc < 0) {
        log_gated("netswitch checkRouteTableDefault Error exit\n");
        return 0;
    }
    // Each uplink's gateway, for the tracker's requests once the route is gone.
    reach_learn_gateways(routes);
    DefaultRoutes d;
    route_find_defaults(routes, cell_if, &d);
    switch (active) {
    case kUplinkWired:
        if (d.wlan0) del_default("wlan0");
        if (d.cellular) cellular_led_off_and_del(cell_if);
        if (!d.eth0 && ResetEthGetway() == 1 && wired_renewed) *wired_renewed = true;
        break;
    case kUplinkWifi:
        if (d.eth0) del_default("eth0");
        if (d.cellular) cellular_led_off_and_del(cell_if);
        if (!d.wlan0) ResetWifiGetWay();
        break;
    case kUplinkCellular:
        if (d.wlan0) del_default("wlan0");
        if (d.eth0) del_default("eth0");
        if (!d.cellular) reset4GDhcp();
        break;
    default:
        break;
    }
    checkIpv6RouteDefault(wan_dial, active);
    lan_share_update(lan, d.lan_candidate);
    return 1;
}

int checkIpv6RouteDefault(int wan_dial, int active) {
    char cell_if[kIfNameLen];
    cellular_interface_name(wan_dial, cell_if);
    std::string text;
    if (os().read_file("/proc/net/ipv6_route", &text, kTableMax) != 0) return -1;
    Ipv6Defaults d;
    ipv6_find_defaults(text, cell_if, &d);
    if (ipv6_drop_eth0_default(active, d)) {
        log_always("ip -6 route del default dev eth0");
        os().shell("ip -6 route del default dev eth0");
    }
    return 0;
}
