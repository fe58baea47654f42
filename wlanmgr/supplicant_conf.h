// The supplicant's configuration file /tmp/wpa_supplicant.conf with the one
// network wlanmgr chose.
#pragma once

#include <string>

// A network as written to the file; empty fields are left out.
struct WifiNodeConfig {
    char ssid[40];
    char proto[12];     // "WEP", "WPA", "WPA RSN" or empty
    char key_mgmt[12];  // "NONE" or "WPA-PSK"
    char group[12];
    char pairwise[12];  // "TKIP", "CCMP", "TKIP CCMP" or empty
    char psk[128];
};

extern const char *const kWifiSupplicantConf;  // "/tmp/wpa_supplicant.conf"

// The ssid line's value: the name in double quotes when the supplicant reads
// it back unchanged that way, else its hex form (no quotes).
std::string wifiSsidConfValue(const char *ssid);
// The file's text for cfg.
std::string wifiFormatSupplicantConf(const WifiNodeConfig &cfg);
// Replaces the file with the text for cfg, readable by root only. 0, or -1.
int wifiWriteSupplicantConf(const WifiNodeConfig &cfg);
