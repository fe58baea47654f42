// Netlink datagrams through the event reader and the wake-up's filter.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "link_event_parse.h"
#include "link_wake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Static, so entries of the last input are still in place; count must be in range after every
    // parse.
    static LinkEventBatch b;
    link_event_parse(data, size, &b);
    if (b.count < 0 || b.count > kLinkEventsMax) __builtin_trap();
    static LinkWake w;
    const char *const uplinks[] = {"eth0", "wlan0", "ppp0", "usb0"};
    for (int i = 0; i < b.count; i++) {
        // strnlen gives the full array size when it finds no NUL, so equality means an
        // unterminated name.
        if (strnlen(b.ev[i].ifname, sizeof b.ev[i].ifname) >= sizeof b.ev[i].ifname) __builtin_trap();
        (void)link_wake_note(w, b.ev[i], uplinks, 4);
    }
    return 0;
}
