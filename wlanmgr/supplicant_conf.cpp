#include "supplicant_conf.h"

#include <stdio.h>
#include <string.h>

#include "os.h"

const char *const kWifiSupplicantConf = "/tmp/wpa_supplicant.conf";
const char *const kWifiSupplicantTemplate = "/etc/wpa_supplicant.conf";

std::string wifiSsidConfValue(const char *ssid) {
    // The supplicant takes a quoted name verbatim up to the line end; a quote,
    // a backslash or a control character would change or break the line, so
    // such names go in hex (wpa_supplicant.conf: ssid=hexstring).
    bool quotable = true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(ssid); *p; p++) {
        if (*p < 0x20 || *p == 0x7f || *p == '"' || *p == '\\') quotable = false;
    }
    if (quotable) return std::string("\"") + ssid + "\"";
    std::string hex;
    char byte[3];
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(ssid); *p; p++) {
        snprintf(byte, sizeof byte, "%02x", *p);
        hex += byte;
    }
    return hex;
}

std::string wifiFormatSupplicantConf(const WifiNodeConfig &cfg) {
    std::string text = "ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\n";
    if (cfg.ssid[0]) text += "ssid=" + wifiSsidConfValue(cfg.ssid) + "\n";
    const struct {
        const char *name;
        const char *value;
    } lines[] = {{"proto", cfg.proto},
                 {"key_mgmt", cfg.key_mgmt},
                 {"pairwise", cfg.pairwise},
                 {"group", cfg.group},
                 {"psk", cfg.psk},
                 {"ieee80211w", cfg.ieee80211w}};
    for (const auto &l : lines) {
        if (l.value[0]) text += std::string(l.name) + "=" + l.value + "\n";
    }
    if (cfg.sae_password[0]) text += "sae_password=" + wifiSsidConfValue(cfg.sae_password) + "\n";
    text += "}\n";
    return text;
}

int wifiWriteSupplicantConf(const WifiNodeConfig &cfg) {
    return wifiReplaceSupplicantConf(wifiFormatSupplicantConf(cfg));
}

int wifiReplaceSupplicantConf(const std::string &text) {
    // A fresh file renamed over the old one: created 0600 whatever was there,
    // and never written through a planted link or another user's file.
    std::string tmp;
    if (os().create_temp("/tmp/wpa_supplicant.conf.XXXXXX", 0600, &tmp) != 0) return -1;
    if (os().write_file(tmp.c_str(), text, Os::kWriteNoFollow, 0600) != 0 ||
        os().rename(tmp.c_str(), kWifiSupplicantConf) != 0) {
        os().remove(tmp.c_str());
        return -1;
    }
    return 0;
}
