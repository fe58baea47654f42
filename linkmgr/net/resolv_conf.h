// The resolver configuration: "/etc/resolv.conf" written from the settings,
// and whether a per-uplink resolver file may be copied over it.
#pragma once

// Whether the relay may copy a per-uplink resolver file (it does so as root):
// only a file that root alone can have written (common/path_trust.h). Says
// why not, unconditionally, and returns false otherwise.
bool resolver_source_ok(const char *path);

// "/etc/resolv.conf" from the wired, Wi-Fi or cellular DNS settings.
void set_eth0_dns();
void set_wifi_dns();
void set_modem_dns();
