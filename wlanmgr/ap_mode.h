// Access-point mode: hostapd on wlan0 with a dnsmasq DHCP service.
#pragma once

#include <string>

extern const char *const kWifiHostapdConf;  // "/etc/bsd_hostapd.conf"
extern const char *const kWifiDnsmasqConf;  // "/etc/dnsmasq.d/wifiap.conf"

// What the access point keeps between cycles.
struct WifiApState {
    std::string refused;  // name and passphrase last refused (reported once), empty when none
};

// The process's one access point state.
WifiApState &ap_mode_state();

// 1 when hostapd would take the name and passphrase.
int wifiApSettingsUsable(const std::string &ssid, const std::string &passwd);
void wifiApStart();
// The hostapd file from the values (removed, then built line by line).
void wifiApWriteConf(const std::string &ssid, const std::string &passwd, const std::string &channel);
void wifiApNetStart();
// The dnsmasq file from the settings (removed, then written); the access
// point's own address is returned.
std::string wifiApWriteDhcpConf();
void wifiApDisable();
void wifiApDhcpStop();
