// Writes wlanmgr's files through its own code, for the sandbox test that hands
// them to the real wpa_supplicant, hostapd and dnsmasq. Names and passphrases
// come in hex so any byte reaches the code unchanged:
//   wlanmgr_conf_writer supplicant FLAGS SSID_HEX PASS_HEX  -> /tmp/wpa_supplicant.conf
//   wlanmgr_conf_writer hostapd SSID_HEX PASS_HEX CHANNEL   -> /etc/bsd_hostapd.conf, prints usable=0|1
//   wlanmgr_conf_writer dnsmasq                             -> /etc/dnsmasq.d/wifiap.conf (from the settings)
#include <stdio.h>
#include <string.h>

#include <string>

#include "ap_mode.h"
#include "scan_parse.h"
#include "station.h"

namespace {

std::string unhex(const char *hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char byte[3] = {hex[i], hex[i + 1], '\0'};
        out += static_cast<char>(strtoul(byte, nullptr, 16));
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "supplicant" && argc == 5) {
        WifiDevNode node;
        memset(&node, 0, sizeof node);
        wifiParseFlags(argv[2], &node);
        WifiNodeConfig cfg;
        wifiBuildNodeConfig(node, unhex(argv[3]).c_str(), unhex(argv[4]).c_str(), &cfg);
        return wifiWriteSupplicantConf(cfg) == 0 ? 0 : 1;
    }
    if (what == "hostapd" && argc == 5) {
        std::string ssid = unhex(argv[2]), pass = unhex(argv[3]);
        printf("usable=%d\n", wifiApSettingsUsable(ssid, pass));
        wifiApWriteConf(ssid, pass, argv[4]);
        return 0;
    }
    if (what == "dnsmasq" && argc == 2) {
        printf("address=%s\n", wifiApWriteDhcpConf().c_str());
        return 0;
    }
    fprintf(stderr, "usage: wlanmgr_conf_writer supplicant FLAGS SSID_HEX PASS_HEX | "
                    "hostapd SSID_HEX PASS_HEX CHANNEL | dnsmasq\n");
    return 2;
}
