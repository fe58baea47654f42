#include "ap_mode.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "conf_editor.h"
#include "log.h"
#include "os.h"
#include "proc_lookup.h"
#include "settings.h"
#include "status_keys.h"
#include "station.h"
#include "validate.h"

const char *const kWifiHostapdConf = "/etc/bsd_hostapd.conf";
const char *const kWifiDnsmasqConf = "/etc/dnsmasq.d/wifiap.conf";

namespace {

WifiApState g_ap_state;

// Logged in place of the passphrase.
const char *const kMasked = "********";

std::string hex_of(const std::string &text) {
    std::string hex;
    char byte[3];
    // The unsigned type matters: byte 0xe5 as a negative char would print as ffffffe5 and be cut
    // to "ff" by the buffer.
    for (unsigned char c : text) {
        snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

// An address setting, used only when it is a dotted-quad IPv4 address.

}  // namespace

WifiApState &ap_mode_state() { return g_ap_state; }

int wifiApSettingsUsable(const std::string &ssid, const std::string &passwd) {
    // hostapd refuses a name longer than 32 bytes and a passphrase outside 8
    // to 63 characters (64 hex digits are the raw key, wpa_psk); a line break
    // would add lines to the file.
    const char *key = passwd.c_str();
    return !ssid.empty() && ssid.size() <= 32 && (wifiPassphraseUsable(key) || wifiIsRawPsk(key)) ? 1 : 0;
}

void wifiApStart() {
    std::string ssid = settings_get_default("wifi_ssid", "Bluecrest-test");
    std::string passwd = settings_get_default("wifi_passwd", "");
    std::string channel = settings_get_default("wifiApChannel", "12");

    // Settings hostapd would refuse are reported once, and nothing is rebuilt
    // or started until they change.
    if (!wifiApSettingsUsable(ssid, passwd)) {
        std::string key = ssid + '\n' + passwd;
        if (key != g_ap_state.refused) {
            print_gated("wlanmgr access point not started: wifi_ssid needs 1 to 32 bytes and "
                        "wifi_passwd 8 to 63 characters or 64 hex digits\n");
            g_ap_state.refused = key;
        }
        wifiPublish("WIFI_AP_STATUS", "0");
        return;
    }
    g_ap_state.refused.clear();
    wifiApWriteConf(ssid, passwd, channel);
    os().sleep_ms(5000);
    print_gated("wlanmgr try start hostapd \n ssid=%s,key=%s,channel=%s\n", ssid.c_str(), kMasked,
                channel.c_str());
    os().shell("hostapd /etc/bsd_hostapd.conf &");
    wifiApNetStart();
}

void wifiApWriteConf(const std::string &ssid, const std::string &passwd, const std::string &channel) {
    char cmd[64];
    snprintf(cmd, sizeof cmd, "rm %s", kWifiHostapdConf);
    os().shell(cmd);

    int channel_no = atoi(channel.c_str());
    std::string channel_value = channel_no <= 11 ? channel : "11";
    if (!is_single_line(channel_value.c_str())) channel_value = std::to_string(channel_no);

    set_value_by_name(kWifiHostapdConf, "interface", "wlan0", "=");
    if (is_single_line(ssid.c_str()))
        set_value_by_name(kWifiHostapdConf, "ssid", ssid.c_str(), "=");
    else  // hostapd.conf: ssid2 takes the name as a hex dump
        set_value_by_name(kWifiHostapdConf, "ssid2", hex_of(ssid).c_str(), "=");
    set_value_by_name(kWifiHostapdConf, "wpa", "2", "=");
    set_value_by_name(kWifiHostapdConf, "hw_mode", "g", "=");
    // 64 hex digits: hostapd takes the raw key as wpa_psk, not as a passphrase.
    set_value_by_name(kWifiHostapdConf, wifiIsRawPsk(passwd.c_str()) ? "wpa_psk" : "wpa_passphrase",
                      passwd.c_str(), "=");
    set_value_by_name(kWifiHostapdConf, "wpa_key_mgmt", "WPA-PSK", "=");
    set_value_by_name(kWifiHostapdConf, "rsn_pairwise", "TKIP CCMP", "=");
    set_value_by_name(kWifiHostapdConf, "channel", channel_value.c_str(), "=");
}

void wifiApNetStart() {
    // The address comes back from the writer so that wlan0 gets the very one dnsmasq is told to
    // listen on.
    std::string addr = wifiApWriteDhcpConf();
    os().sleep_ms(1000);
    print_gated("wlanmgr start ifconfig cmd=ifconfig wlan0 %s\n", addr.c_str());
    os().spawn({"ifconfig", "wlan0", addr}, true);
    // The stub listener of systemd-resolved can hold port 53, which dnsmasq needs, so it stops
    // before dnsmasq restarts.
    os().shell("systemctl stop systemd-resolved");
    os().sleep_ms(1000);
    print_gated("wlanmgr start udhcpd for ap\n");
    os().shell("systemctl restart dnsmasq");
    // Up only when hostapd took its file: it exits at once when it refuses it.
    if (get_pid_first("hostapd /etc/bsd_hostapd.conf", kGetPidWlanmgr) > 0) {
        settings_set("WIFI_AP_STATUS", "1");
    } else {
        print_gated("wlanmgr hostapd not running: access point not up\n");
        wifiPublish("WIFI_AP_STATUS", "0");
    }
}

std::string wifiApWriteDhcpConf() {
    char cmd[64];
    snprintf(cmd, sizeof cmd, "rm %s", kWifiDnsmasqConf);
    os().shell(cmd);

    // In this mode the gateway setting is the device's own address, not that of a router to reach
    // as in WifiPingGw.
    std::string addr = settings_ipv4_default("wifi_static_gw", "192.168.0.3");
    std::string first = settings_ipv4_default("WIFI_AP_IP_START", "192.168.0.10");
    std::string last = settings_ipv4_default("WIFI_AP_IP_END", "192.168.0.254");

    // The fixed text and three dotted addresses of up to 15 characters stay well under this size.
    char text[512];
    snprintf(text, sizeof text,
             "interface=%s\n"
             "listen-address=%s\n"
             "dhcp-range=%s,%s,24h\n"
             "dhcp-option=option:router,%s\n"
             "dhcp-option=option:dns-server,114.114.114.114,8.8.8.8\n"
             "dhcp-option=option:netmask,255.255.255.0\n",
             "wlan0", addr.c_str(), first.c_str(), last.c_str(), "0.0.0.0");
    (void)os().write_file(kWifiDnsmasqConf, text, 0, 0644);
    return addr;
}

void wifiApDisable() {
    int pid = get_pid_first("hostapd /etc/bsd_hostapd.conf", kGetPidWlanmgr);
    // Without a running hostapd no signal is sent, the GPIO line is left alone and the dnsmasq
    // file stays; only the status is published.
    if (pid > 0) {
        print_gated("wlanmgr wifiApDisable pid=%d\n", pid);
        // The process is looked up once, and all three signals go to that id 20 ms apart, whether
        // or not the first one ended it.
        os().kill(pid, SIGINT);
        os().sleep_ms(20);
        os().kill(pid, SIGUSR2);
        os().sleep_ms(20);
        os().kill(pid, SIGTERM);
        os().shell("gpioctl setio 4 0");
        // With the two short waits the caller is held for at least 8040 ms.
        os().sleep_ms(8000);
        os().shell("gpioctl setio 4 1");
        wifiApDhcpStop();
    }
    wifiPublish("WIFI_AP_STATUS", "0");
}

void wifiApDhcpStop() {
    char cmd[64];
    snprintf(cmd, sizeof cmd, "rm %s", kWifiDnsmasqConf);
    os().shell(cmd);
    // dnsmasq reads its configuration when it starts, so the address range is dropped only by a
    // restart after the file is gone.
    os().shell("systemctl restart dnsmasq");
}
