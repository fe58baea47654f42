// /proc/net/ipv6_route text through the default-route line search.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "route_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *cell : {"ppp0", "usb0"}) {
        Ipv6Defaults d;
        ipv6_find_defaults(text, cell, &d);
        // Neither line value may come out negative, even for text with no default route;
        // ipv6_drop_eth0_default then only has to return, as its result is dropped.
        if (d.eth0_line < 0 || d.cell_line < 0) __builtin_trap();
        (void)ipv6_drop_eth0_default(2, d);
    }
    return 0;
}
