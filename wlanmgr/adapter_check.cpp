#include "adapter_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "icmp_ping.h"
#include "lines.h"
#include "log.h"
#include "os.h"
#include "settings.h"
#include "status_keys.h"
#include "station.h"
#include "wlanmgr_os.h"
#include "wlanmgr_state.h"

namespace {

constexpr size_t kProcFileMax = 256 * 1024;

// 1 when "wlan0" occurs anywhere in the kernel's file.
int file_mentions_wlan0(const char *path) {
    std::string text;
    // An unreadable file gives the same answer as an absent interface; only the log line tells
    // them apart.
    if (os().read_file(path, &text, kProcFileMax) != 0) {
        print_gated("wlanmgr open :%s error\n", path);
        return 0;
    }
    return text.find("wlan0") != std::string::npos ? 1 : 0;
}

}  // namespace

int wifiCheckDeviceExist() { return file_mentions_wlan0("/proc/net/dev"); }

int wifiCheckMcast() { return file_mentions_wlan0("/proc/net/dev_mcast"); }

int WifiPingIp(const char *addr) {
    if (!addr || strstr(addr, "0.0.0.0")) return 0;
    // Reachable once two of at most four probes were answered.
    int answered = 0;
    for (int probe = 0; probe < 4; probe++) {
        // The second answer ends the loop: answered, lost, answered returns 1 after three probes.
        // One answer in four returns 0.
        answered += IcmpPing(1, 60, addr);
        if (answered >= 2) return 1;
    }
    return 0;
}

int WifiPingGw() {
    // The gateway the station routes to: the same default as the route's.
    std::string gw = settings_ipv4_default("wifi_static_gw", kWifiStaticGwDefault);
    print_gated("wlanmgr WifiPingGw +++++++++++++++ ip = %s \n", gw.c_str());
    return WifiPingIp(gw.c_str());
}

int wifiLinkCheck() {
    // With DHCP the gateway is not the configured one: nothing to probe.
    int result = settings_int("wifi_connect_type", "1") == 1 ? 1 : WifiPingGw();
    print_gated("ping result = %d +++++++++++++++\n", result);
    return result;
}

void wifiResetHaware() { print_gated("wlanmgr wifiResetHaware\n"); }

int wifiCheckUpdate() {
    // The result is 0 when an update was requested and 1 when not. The request is cleared before
    // returning, so it is reported once.
    if (settings_int("network_wifi_update", "0") == 0) return 1;
    settings_set("network_wifi_update", "0");
    log_always("wlanmgr network_wifi_update=1\n");
    return 0;
}

void wifiWaitLowPower() {
    while (settings_int("low_power_mode", "0") == 1) os().sleep_ms(5000);
}

int wifiGetMac() {
    unsigned char mac[6];
    int rc = wlan_os().hwaddr("wlan0", mac);
    if (rc == 2) {
        print_perror("error sock");
        return 2;
    }
    if (rc != 0) {
        log_always("error ioctl");
        return 3;
    }
    // Six pairs of digits, five colons and the closing null make 18.
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    log_always("MAC: %s\n", text);
    wifiPublish("wireless_mac", text);
    return 0;
}

void wifiLoadDriver() {
    std::string out;
    if (os().pipe_read("lsusb", &out, kProcFileMax) == -1) return;
    char line[128];
    size_t pos = 0;
    while (next_line(out, &pos, line, sizeof line)) {
        for (int i = 0; i < gm_usbWifiTableSize; i++) {
            const UsbWifiAdapter &a = gm_usbWifiTable[i];
            if (!strstr(line, a.usb_id)) continue;
            print_gated("find wifi %s \n", a.name);
            char cmd[160];
            snprintf(cmd, sizeof cmd, "insmod %s", a.module);
            os().shell(cmd);
            break;
        }
    }
}
