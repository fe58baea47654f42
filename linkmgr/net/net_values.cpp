/*
 * Reads network settings and checks their form before copying them into fixed, terminated buffers,
 * falling back to a default where one exists.
 */
#include "net_values.h"

#include <string.h>

#include "settings.h"
#include "validate.h"

// On false, out is left untouched, so callers must test the result before using it.
bool net_setting_ipv4(const char *key, char out[kIpv4TextLen]) {
    const char *v = settings_get(key);
    if (!is_ipv4_dotted(v)) return false;
    // is_ipv4_dotted bounds the length to 15.
    strncpy(out, v, kIpv4TextLen - 1);
    out[kIpv4TextLen - 1] = '\0';
    return true;
}

void net_setting_ipv4_default(const char *key, const char *def, char out[kIpv4TextLen]) {
    strncpy(out, settings_ipv4_default(key, def), kIpv4TextLen - 1);
    out[kIpv4TextLen - 1] = '\0';
}

void module_interface_name(char out[kIfNameLen]) {
    const char *v = settings_get_default("module_interface", "usb0");
    // Checked after the default is applied, so a malformed stored name also becomes "usb0".
    if (!is_ifname(v)) v = "usb0";
    strncpy(out, v, kIfNameLen - 1);
    out[kIfNameLen - 1] = '\0';
}

void cellular_interface_name(int wan_dial, char out[kIfNameLen]) {
    if (wan_dial == 2) {
        module_interface_name(out);
        return;
    }
    strcpy(out, "ppp0");
}
