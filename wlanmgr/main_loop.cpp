#include "main_loop.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "adapter_check.h"
#include "ap_mode.h"
#include "join_reason.h"
#include "log.h"
#include "os.h"
#include "proc_lookup.h"
#include "settings.h"
#include "station.h"
#include "status_keys.h"
#include "wlanmgr_os.h"

namespace {

constexpr unsigned kCycleMs = 10 * 1000;
constexpr int kFastCycles = 12;       // then a cycle waits up to 6 more periods
constexpr int kSlowCyclePolls = 6;
constexpr int kEmptyScanLimit = 50;
constexpr int kLinkCheckEvery = 3;

int lookup(const char *pattern) { return get_pid_first(pattern, kGetPidWlanmgr); }

// 1 when the pid directory is one only root can change: a real directory
// (not a link), owned by us, writable by nobody else.
int trusted_dir(const WlanPathInfo &info) {
    return info.kind == WlanPathInfo::kDir && info.uid == wlan_os().euid() && (info.mode & 022) == 0;
}

// Stops the station's DHCP client without releasing its lease.
void interrupt_dhcp() {
    int pid = lookup("udhcpc -i wlan0");
    if (pid > 0) os().kill(pid, SIGINT);
}

void led_off() {
    print_gated("wlanmgr setled 0\n");
    os().shell("gpioctl setled 0 0");
}

// The six periods of a settled cycle. The end of each takes a pending update
// request, as the polls did; with a watch on the store the periods are slept
// through, and only a write that sets a request brings the next period's end
// forward as the one to wake at. Without a watch: a poll every period.
void settled_wait(WifiLoopState *st) {
    long long start = os().monotonic_ms();
    long long end = start + kSlowCyclePolls * static_cast<long long>(kCycleMs);
    bool watch = true;
    int poll = 0;
    while (poll < kSlowCyclePolls) {
        if (st->reset_update == 0) {
            log_always("reset_update == 0");
            st->cycleCount = 0;
            return;
        }
        int next = poll + 1;
        while (watch) {
            long long now = os().monotonic_ms();
            next = kSlowCyclePolls;
            if (now >= end) break;
            int rc = wlan_os().wait_settings_change(static_cast<unsigned>(end - now));
            if (rc == 0) continue;
            now = os().monotonic_ms();
            if (rc < 0) watch = false;
            if (rc < 0 || settings_int("network_wifi_update", "0") != 0) {
                // Taken at the end of the period now in.
                next = static_cast<int>((now - start) / kCycleMs) + 1;
                break;
            }
        }
        if (next > kSlowCyclePolls) next = kSlowCyclePolls;
        if (next <= poll) next = poll + 1;
        long long due = start + next * static_cast<long long>(kCycleMs);
        long long now = os().monotonic_ms();
        if (due > now) os().sleep_ms(static_cast<unsigned>(due - now));
        poll = next;
        st->reset_update = wifiCheckUpdate();
    }
}

}  // namespace

void wifiWritePid(const char *name) {
    char dir[80];
    snprintf(dir, sizeof dir, "/tmp/%s_pid", name);
    // /tmp is everybody's: whatever someone else left at the path (a link, a
    // file, a directory of theirs or one they may write) is set aside.
    WlanPathInfo info = wlan_os().path_info(dir);
    if (info.kind != WlanPathInfo::kMissing && !trusted_dir(info)) {
        std::string aside;
        if (wlan_os().set_aside(dir, &aside) == 0)
            print_gated("wlanmgr %s not trusted: set aside as %s\n", dir, aside.c_str());
        info = wlan_os().path_info(dir);
    }
    // Not world-writable: nobody else may place or swap files in it.
    if (info.kind == WlanPathInfo::kMissing) (void)os().mkdir(dir, 0755);
    if (!trusted_dir(wlan_os().path_info(dir))) {
        print_gated("create %s/ dir error", dir);
        return;
    }
    char path[80];
    snprintf(path, sizeof path, "/tmp/%s_pid/pid", name);
    char text[16];
    snprintf(text, sizeof text, "%d", wlan_os().getpid());
    (void)os().write_file(path, text, Os::kWriteNoFollow, 0644);
}

void wifiInit() {
    wifiClearDevList();
    memset(&gm_curNodeConfig, 0, sizeof gm_curNodeConfig);
    settings_set("wifidev", "unknow");
    settings_set("wifi_scan_max_sig_level", "-99");
    wifiDisable();
    wifiApDisable();
    os().shell("ln -s /bin/busybox /bin/udhcpd");
    os().shell("killall wpa_supplicant");
}

void wifiStationBranch(WifiLoopState *st) {
    int supplicant = wifiSupplicantPid();
    st->devStatus = wifiCheckDeviceExist();
    wifiApDisable();

    if (st->devStatus != 0 && supplicant > 0) {
        std::string reply;
        int status = wifiConnectStatus(&reply);
        switch (status) {
        case kWifiDisconnected:
        case kWifiScanning:
        case kWifiOtherState:
            print_gated("wlanmgr do wifiDoConnect\n");
            led_off();
            if (wifiCheckMcast() == 1 && gm_emptyScanCount < kEmptyScanLimit) {
                // Not found: a supplicant with no enabled network (the fresh
                // one from the template reports DISCONNECTED) never scans by
                // itself, so the next cycle would read the same results.
                if (wifiDoConnect() != 0) (void)wifiRequestScan();
                wifiJoinAttempted();
                st->ipConfigured = 0;
            } else {
                print_gated("wlanmgr too long no connect wifi ap \n");
                gm_emptyScanCount = 0;
                wifiTermSupplicant();
                wifiResetHaware();
                interrupt_dhcp();
            }
            break;
        case kWifiCompleted:
            // Joined. Once the address was asked for (an earlier cycle), the
            // supplicant's reply shows whether wlan0 has one.
            join_reason_state().attempts = 0;
            wifiReportJoin(!st->ipConfigured || wifiStatusHasAddress(reply) ? kJoinOk : kJoinNoAddress);
            if (st->ipConfigured) {
                if (++st->linkCheckCount < kLinkCheckEvery) break;
                st->linkCheckCount = 0;
                if (wifiLinkCheck() != 0) break;
                wifiTermSupplicant();
                wifiResetHaware();
                st->ipConfigured = 0;
                interrupt_dhcp();
                led_off();
            } else {
                wifiSetAddress();
                st->ipConfigured = 1;
                print_gated("wlanmgr setled 1\n");
                os().shell("gpioctl setled 0 1");
            }
            break;
        case kWifiInactive:
            print_gated("wlanmgr  INACTIVE  \n");
            // Not associated: the address is configured again once it is.
            st->ipConfigured = 0;
            wifiNetworkDisable(0);
            os().sleep_ms(1000);
            wifiEnable();
            // Still idle: the supplicant has no enabled network (a fresh one
            // from the template) and so never scans by itself. Join from the
            // latest results, or ask for a scan for the next cycle to read.
            if (wifiConnectStatus() == kWifiInactive) {
                if (wifiDoConnect() != 0) (void)wifiRequestScan();
                wifiJoinAttempted();
            }
            print_gated("wlanmgr status error\n");
            break;
        default:
            print_gated("wlanmgr unknow status=%d\n", status);
            break;
        }
    } else if (st->devStatus == 0 && supplicant != 0) {
        print_gated("wlanmgr  device no exist reset wpa_supplicant\n");
        wifiTermSupplicant();
        st->ipConfigured = 0;
        interrupt_dhcp();
        led_off();
    } else if (st->devStatus == 0) {
        print_gated("wlanmgr reset wifiHaware devStatus=%d\n", st->devStatus);
        wifiResetHaware();
        wifiLoadDriver();
    } else {
        settings_set("wifidev", "wlan0");
        print_gated("wlanmgr wifiCheckDeviceExist start wpa_supplicant\n");
        wifiStartSupplicant();
        print_gated("-Dnl80211\n");
    }
}

void wifiApBranch(WifiLoopState *st) {
    st->devStatus = wifiCheckDeviceExist();
    if (wifiSupplicantPid() > 0) {
        wifiDisable();
        wifiTermSupplicant();
    }
    int hostapd = lookup("hostapd");
    if (st->devStatus != 0) {
        if (hostapd < 1) wifiApStart();
        return;
    }
    // hostapd outlives its interface (it only reports it disabled): with the
    // adapter gone it is a failed access point. Stopping it publishes the
    // access point as down, and the driver reload brings the adapter back for
    // a later cycle to start it again. An "up" never outlives the interface,
    // also when hostapd has gone by itself.
    if (hostapd > 0) {
        print_gated("wlanmgr wlan0 gone under hostapd pid=%d: stop the access point\n", hostapd);
        wifiApDisable();
    } else {
        wifiPublish("WIFI_AP_STATUS", "0");
    }
    print_gated("wlanmgr reset wifiHaware devStatus=%d\n", st->devStatus);
    wifiResetHaware();
    wifiLoadDriver();
}

void wifiOffBranch() {
    int hostapd = lookup("hostapd");
    if (hostapd < 1) {
        print_gated("wlanmgr disable ap ok!gm_wifiApEnable=%d\n", gm_wifiApEnable);
    } else {
        print_gated("wlanmgr disable ap_Pid=%d!\n", hostapd);
        wifiApDisable();
    }
    int supplicant = wifiSupplicantPid();
    if (supplicant == 0) {
        print_gated("wlanmgr disable wpa ok!gm_wifiEnable=%d\n", gm_wifiEnable);
    } else {
        print_gated("wlanmgr disable wpa_supplicantPid=%d!\n", supplicant);
        wifiDisable();
        wifiTermSupplicant();
    }
}

void wifiMainLoopCycle(WifiLoopState *st) {
    gm_wifiEnable = settings_int("wifi_enable", "1");
    gm_wifiApEnable = settings_int("wifi_connect_type", "1") == 2 ? 1 : 0;
    os().sleep_ms(kCycleMs);
    st->reset_update = wifiCheckUpdate();
    wifiWaitLowPower();

    if (++st->cycleCount > kFastCycles) {
        // Settled: wait longer, but still take an update request within a period.
        st->cycleCount = kFastCycles + 1;
        settled_wait(st);
    }
    if (st->reset_update == 0) {
        log_always("b reset_update == 0");
        st->cycleCount = 0;
    }
    (void)wifiGetMac();

    if (gm_wifiEnable != 0 && st->reset_update != 0 && gm_wifiApEnable == 0) {
        wifiStationBranch(st);
        return;
    }
    if (gm_wifiApEnable != 0 && gm_wifiEnable != 0 && st->reset_update != 0)
        wifiApBranch(st);
    else
        wifiOffBranch();
    wifiClearJoin();
    // Both stop the station and its DHCP client: a later join configures the
    // address again, whichever state it passes through.
    st->ipConfigured = 0;
}

void wifiMainLoop() {
    static WifiLoopState state = {0, 0, 0, 1, 0};
    for (;;) wifiMainLoopCycle(&state);
}

void wlanmgr_main() {
    // Started from a background shell line (appwatch), SIGINT arrives ignored
    // and every DHCP client would inherit it: "interrupt" must reach them.
    wlan_os().default_sigint();
    wifiWritePid("wlanmgr");
    wifiInit();
    wifiMainLoop();
}
