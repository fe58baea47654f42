#include "station.h"

#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "device_paths.h"
#include "join_reason.h"
#include "lines.h"
#include "log.h"
#include "os.h"
#include "proc_lookup.h"
#include "settings.h"
#include "validate.h"
#include "wlanmgr_os.h"
#include "wpa_ctrl.h"

const char *const kWifiStaticGwDefault = "192.168.0.1";

namespace {

const char *const kIface = "wlan0";
// Enough for every line a scan can print, and more.
constexpr size_t kPipeMax = 256 * 1024;

// wpa_cli started directly, no shell between: one process per call instead
// of two. The words are those of the command lines the lookups and the
// relay know ("wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status").
std::vector<std::string> cli_argv(const char *command, int id = -1) {
    std::vector<std::string> argv = {"wpa_cli", "-p", kWpaCtrlDir, "-i", kIface, command};
    if (id >= 0) argv.push_back(std::to_string(id));
    return argv;
}

int cli_read(const char *command, std::string *out) {
    return os().pipe_read_argv(cli_argv(command), out, kPipeMax);
}

// A wpa_cli command whose output is of no interest: -1 if it cannot start.
int cli_discard(const char *command, int id = -1) {
    std::string out;
    return os().pipe_read_argv(cli_argv(command, id), &out, 0) == -1 ? -1 : 0;
}

void copy_field(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src); }

}  // namespace

void wifiClearDevList() { memset(&gm_devList, 0, sizeof gm_devList); }

int wifiScan(WifiDevList *list) {
    std::string out;
    if (!list || cli_read("scan_r", &out) == -1)
        return -1;
    memset(list, 0, sizeof *list);
    int max_level = wifiParseScanOutput(out, list);
    settings_set_int("wifi_scan_max_sig_level", max_level);
    return 0;
}

int wifiReconfigure() {
    print_gated("wlanmgr wifiReconfigure=====\n");
    return cli_discard("reconfigure");
}

int wifiStatusCode(const std::string &out) {
    static const struct {
        const char *word;
        int code;
    } states[] = {{"DISCONNECTED", kWifiDisconnected},
                  {"SCANNING", kWifiScanning},
                  {"COMPLETED", kWifiCompleted},
                  {"INACTIVE", kWifiInactive},
                  {"ASSOCIATING", kWifiAssociating}};
    // The state line itself: a whole line that starts with "wpa_state=". The
    // "ssid=" line comes first and may hold that text inside a network's name.
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        size_t end = nl == std::string::npos ? out.size() : nl;
        size_t start = pos;
        pos = nl == std::string::npos ? out.size() : nl + 1;
        if (out.compare(start, 10, "wpa_state=") != 0 || end - start < 10) continue;
        std::string state = out.substr(start + 10, end - start - 10);
        for (const auto &s : states) {
            if (state.find(s.word) != std::string::npos) return s.code;
        }
        return kWifiOtherState;
    }
    return kWifiOtherState;
}

int wifiConnectStatus(std::string *reply) {
    std::string out;
    int why = 0;
    // The supplicant's socket answers with the text wpa_cli would print,
    // without a process start. A silent supplicant reads as wpa_cli's
    // timed-out output (no state line). wpa_cli runs only when there is no
    // socket or nobody serves it (none yet, a stand-in without one, a stale
    // one). A socket refused as not trusted, or one whose calls fail, is the
    // same socket wpa_cli would talk to: not asked again, not connected.
    static int refused = 0;
    if (wlan_os().ctrl_request(kWpaCtrlDir, kIface, "STATUS", &out, kWpaCtrlWaitMs, &why) != 0 &&
        why != ETIMEDOUT) {
        if (why != ENOENT && why != ECONNREFUSED) {
            if (why != refused)
                print_gated("wlanmgr %s/%s refused (%s): station not connected, wpa_cli not run\n",
                            kWpaCtrlDir, kIface, strerror(why));
            refused = why;
            return kWifiStatusFailed;
        }
        refused = 0;
        if (cli_read("status", &out) == -1) {
            print_gated("wlanmgr wifiConnectStatus failed\n");
            return kWifiStatusFailed;
        }
    } else {
        refused = 0;
    }
    if (reply) *reply = out;
    return wifiStatusCode(out);
}

int wifiNetworkDisable(int id) { return cli_discard("disable", id); }

int wifiNetworkEnable(int id) { return cli_discard("enable", id); }

int wifiRequestScan() { return cli_discard("scan"); }

void wifiTermSupplicant() { os().spawn({"wpa_cli", "-p", kWpaCtrlDir, "term"}, true); }

int wifiIsSupplicantComm(const std::string &comm) {
    // The process's own name, as killall matches it, not its arguments:
    // wpa_cli's "-p /tmp/run/wpa_supplicant" (the relay runs such lines) is no
    // supplicant.
    return comm == "wpa_supplicant" || comm == "wpa_supplicant\n" ? 1 : 0;
}

int wifiSupplicantPid() {
    log_always("get_pid pidName:%s", "wpa_supplicant");
    std::vector<std::string> names;
    int found = 0;
    if (os().list_dir("/proc", &names) != 0) {
        print_gated("wlanmgr cannot open /proc");
    } else {
        std::string comm;
        for (const std::string &name : names) {
            int pid = atoi(name.c_str());
            if (pid <= 0) continue;
            std::string path = "/proc/" + name + "/comm";
            if (os().read_file(path.c_str(), &comm, 64) != 0) continue;
            // Root's and of this pid namespace: not a look-alike, not a peer's.
            if (wifiIsSupplicantComm(comm) && proc_is_own_root(pid)) {
                found = pid;
                break;
            }
        }
    }
    log_always("get_pid foundpid:%d", found);
    return found;
}

void wifiStartSupplicant() {
    // The template goes in as a fresh file renamed over the path, so a link or
    // another user's file planted at /tmp/wpa_supplicant.conf is replaced, never
    // written through. Without a template the supplicant still needs its
    // control directory for wpa_cli.
    std::string text;
    if (os().read_file(kWifiSupplicantTemplate, &text, kPipeMax) != 0) {
        print_gated("wlanmgr no %s: built-in template used\n", kWifiSupplicantTemplate);
        text = "ctrl_interface=/tmp/run/wpa_supplicant\n";
    }
    (void)wifiReplaceSupplicantConf(text);
    os().shell("wpa_supplicant -Dnl80211 -i wlan0 -c/tmp/wpa_supplicant.conf &");
}

int wifiPassphraseUsable(const char *passphrase) {
    // What wpa_passphrase accepts when given the passphrase as an argument.
    size_t len = strlen(passphrase);
    return len >= 8 && len <= 63 && is_single_line(passphrase) ? 1 : 0;
}

int wifiIsRawPsk(const char *key) {
    size_t n = 0;
    for (; key[n]; n++) {
        if (!isxdigit(static_cast<unsigned char>(key[n]))) return 0;
    }
    return n == 64 ? 1 : 0;
}

int wifiGetPsk(const char *ssid, const char *passphrase, char *out, size_t out_size) {
    if (!ssid || !passphrase || !out) return -1;
    // A raw key is the key itself: the supplicant takes it unquoted, and no
    // tool sees it.
    if (wifiIsRawPsk(passphrase)) {
        if (out_size <= 64) return -1;
        memcpy(out, passphrase, 65);
        return 0;
    }
    // On standard input the tool would cut a line break or a 64th character
    // silently: such passphrases are refused here, as the tool refuses them
    // as an argument.
    if (!wifiPassphraseUsable(passphrase)) return -1;
    std::string text;
    if (wlan_os().pipe_input({"wpa_passphrase", ssid}, std::string(passphrase) + "\n", &text,
                             kPipeMax) == -1)
        return -1;
    char line[128];
    size_t pos = 0;
    while (next_line(text, &pos, line, sizeof line)) {
        // The key line itself: the tool echoes the SSID on its own line, and an
        // SSID holding "psk=" must not be taken for the key.
        const char *start = line + strspn(line, " \t");
        if (strncmp(start, "psk=", 4) != 0) continue;
        const char *value = start + 4;
        size_t len = strcspn(value, "\n");
        if (out_size == 0) return 0;
        if (len >= out_size) len = out_size - 1;
        memcpy(out, value, len);
        out[len] = '\0';
        return 0;
    }
    return -1;
}

void wifiSaveCurNodeConfig(const WifiNodeConfig &cfg) {
    gm_curNodeConfig = cfg;
    wifiWriteSupplicantConf(gm_curNodeConfig);
    print_gated("wlanmgr wifiSaveCurNodeConfig======\n");
}

void wifiBuildNodeConfig(const WifiDevNode &node, const char *ssid, const char *passwd,
                         WifiNodeConfig *cand) {
    memset(cand, 0, sizeof *cand);
    copy_field(cand->ssid, sizeof cand->ssid, ssid);
    const char *key_mgmt = "NONE";
    if (node.key_mgmt_type == kWifiKeyMgmtPsk) {
        // Plain PSK whenever offered; else the PSK methods the network offers.
        if ((node.akm & kWifiAkmPsk) || node.akm == 0) {
            key_mgmt = "WPA-PSK";
        } else if (node.akm & kWifiAkmPskSha256) {
            key_mgmt = (node.akm & kWifiAkmFtPsk) ? "WPA-PSK-SHA256 FT-PSK" : "WPA-PSK-SHA256";
            copy_field(cand->ieee80211w, sizeof cand->ieee80211w, "1");
        } else {
            key_mgmt = "FT-PSK";
        }
    } else if (node.key_mgmt_type == kWifiKeyMgmtSae) {
        // WPA3-Personal only: SAE with the passphrase itself, and management
        // frame protection, which SAE requires.
        key_mgmt = (node.akm & kWifiAkmSae) && (node.akm & kWifiAkmFtSae) ? "SAE FT-SAE"
                   : (node.akm & kWifiAkmSae)                             ? "SAE"
                                                                          : "FT-SAE";
        copy_field(cand->ieee80211w, sizeof cand->ieee80211w, "2");
    }
    copy_field(cand->key_mgmt, sizeof cand->key_mgmt, key_mgmt);
    if (node.key_mgmt_type == kWifiKeyMgmtOpen) return;

    static const char *const ciphers[] = {"", "TKIP", "CCMP", "TKIP CCMP"};
    // "WEP" is no proto the supplicant knows: the line is left out.
    static const char *const protos[] = {"", "", "WPA", "WPA RSN"};
    copy_field(cand->pairwise, sizeof cand->pairwise, node.cipher_type <= 3 ? ciphers[node.cipher_type] : "");
    copy_field(cand->proto, sizeof cand->proto, node.auth_type <= 3 ? protos[node.auth_type] : "");
    copy_field(cand->group, sizeof cand->group, cand->pairwise);
    if (node.key_mgmt_type == kWifiKeyMgmtSae) {
        if (passwd[0] && is_single_line(passwd)) copy_field(cand->sae_password, sizeof cand->sae_password, passwd);
    } else {
        wifiGetPsk(ssid, passwd, cand->psk, sizeof cand->psk);
    }
}

int wifiDoConnect() {
    std::string ssid = settings_get_default("wifi_ssid", "Bluecrest-test");
    std::string passwd = settings_get_default("wifi_passwd", "");

    wifiClearDevList();
    WifiNodeConfig cand;
    memset(&cand, 0, sizeof cand);
    gm_devList.num = 0;
    wifiScan(&gm_devList);
    if (gm_devList.num == 0)
        gm_emptyScanCount++;
    else
        gm_emptyScanCount = 0;
    settings_set_int("wifi_scan_num", gm_devList.num);

    if (ssid.empty()) {
        print_gated("wlanmgr empty ssid = --%s-- \n", ssid.c_str());
        join_reason_state().attempt = kJoinNotFound;
        return -1;
    }
    print_gated("wlanmgr try match ssid = --%s-- \n", ssid.c_str());

    int found = -1;
    for (int i = 0; i < gm_devList.num; i++) {
        const WifiDevNode &node = gm_devList.dev_node[i];
        print_gated("wlanmgr gm_devList.dev_node[%d].ssid = %s \n", i, node.ssid);
        if (ssid != node.ssid) continue;
        wifiBuildNodeConfig(node, ssid.c_str(), passwd.c_str(), &cand);
        print_gated("wlanmgr ssid=%s,found i=%d\n", ssid.c_str(), i);
        found = i;
        break;
    }
    if (found < 0) {
        print_gated("wlanmgr not node found i=%d\n", gm_devList.num);
        // A supplicant just started has no results yet: one empty scan
        // says nothing; two in a row say nothing is there.
        join_reason_state().attempt = gm_devList.num == 0 && gm_emptyScanCount < 2 ? kJoinUnknown : kJoinNotFound;
        return -1;
    }
    join_reason_state().attempt = wifiAttemptReason(&gm_devList.dev_node[found], cand);
    wifiSaveCurNodeConfig(cand);
    wifiReconfigure();
    return 0;
}

void wifiStopDhcpc() {
    int pid = get_pid_first("udhcpc -i wlan0", kGetPidWlanmgr);
    if (pid <= 0) return;
    os().kill(pid, SIGUSR2);
    os().sleep_ms(20);
    os().kill(pid, SIGTERM);
}

void wifiSetAddress() {
    if (settings_int("wifi_connect_type", "1") == 1) {
        int pid = get_pid_first("udhcpc -i wlan0", kGetPidWlanmgr);
        if (pid > 0) {
            os().kill(pid, SIGUSR2);
            os().sleep_ms(20);
            os().kill(pid, SIGUSR1);
            return;
        }
        print_gated("wlanmgr start dhcpc_pid =%d \n", pid);
        // -b: the client goes to the background after its first discover
        // rounds (3 of 3 s) and keeps trying there, so this returns within
        // seconds whether or not a server answers.
        char cmd[64];
        snprintf(cmd, sizeof cmd, "udhcpc -i %s -b -t 3 -T 3", kIface);
        os().shell(cmd);
        return;
    }
    std::string ip = settings_ipv4_default("wifi_static_ip", "192.168.0.3");
    std::string mask = settings_ipv4_default("wifi_static_netmask", "255.255.255.0");
    std::string gw = settings_ipv4_default("wifi_static_gw", kWifiStaticGwDefault);
    int policy = settings_int("cur_net_policy", "0");
    os().spawn({"ifconfig", kIface, ip, "netmask", mask}, true);
    if (policy == 1) os().spawn({"route", "add", "default", "gw", gw, "dev", kIface}, true);
}

void wifiDisable() {
    wifiNetworkDisable(0);
    wifiStopDhcpc();
    print_gated("wlanmgr wifiDisable\n");
    print_gated("wlanmgr setled 0\n");
    os().shell("gpioctl setled 0 0");
}

void wifiEnable() { wifiNetworkEnable(0); }
