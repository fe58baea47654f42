// The supplicant's configuration file /tmp/wpa_supplicant.conf with the one
// network wlanmgr chose.
#pragma once

#include <string>

// A network as written to the file; empty fields are left out.
struct WifiNodeConfig {
    char ssid[40];
    char proto[12];     // "WPA", "WPA RSN" or empty
    char key_mgmt[40];  // "NONE", "WPA-PSK", "SAE", or the offered PSK methods
    char group[12];
    char pairwise[12];  // "TKIP", "CCMP", "TKIP CCMP" or empty
    char psk[128];
    char ieee80211w[4];     // management frame protection: "", "1" optional, "2" required
    char sae_password[64];  // the passphrase, for SAE only
};

extern const char *const kWifiSupplicantConf;      // "/tmp/wpa_supplicant.conf"
extern const char *const kWifiSupplicantTemplate;  // "/etc/wpa_supplicant.conf"

// A text value as the supplicant reads it back byte for byte: in double quotes
// when that is safe, else its hex form (no quotes). Used for ssid and sae_password.
std::string wifiSsidConfValue(const char *ssid);
// The file's text for cfg.
std::string wifiFormatSupplicantConf(const WifiNodeConfig &cfg);
// Replaces the file with text: a fresh file, readable by root only, renamed
// over whatever is at the path. 0, or -1.
int wifiReplaceSupplicantConf(const std::string &text);
// Replaces the file with the text for cfg. 0, or -1.
int wifiWriteSupplicantConf(const WifiNodeConfig &cfg);
