// get_default_gw's line reading of /proc/net/route.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "route_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    char gw[kIpv4TextLen];
    bool found = route_default_gateway(text, gw);
    // The text must end inside gw, and a miss must leave it an empty string, so gw is read
    // whatever found says.
    if (strlen(gw) >= sizeof gw || (!found && gw[0])) __builtin_trap();
    return 0;
}
