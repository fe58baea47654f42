// /proc/net/route text through the record parser and every decision taken from it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "route_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<RouteEntry> routes;
    int n = route_table_parse(text, &routes);
    // A result of zero or more must equal the number of stored entries; a negative one passes, and
    // the steps below still run on whatever routes holds.
    if (n >= 0 && static_cast<size_t>(n) != routes.size()) __builtin_trap();
    (void)route_count_up(routes);
    if (const RouteEntry *r = route_first_eth0_subnet(routes)) {
        char cmd[128];
        route_del_net_command(*r, cmd, sizeof cmd);
    }
    for (const char *cell : {"ppp0", "usb0"}) {
        DefaultRoutes d;
        route_find_defaults(routes, cell, &d);
        // lan_candidate must be a terminated text even when no route matches, so d is fresh for
        // each name.
        if (strlen(d.lan_candidate) >= sizeof d.lan_candidate) __builtin_trap();
    }
    return 0;
}
