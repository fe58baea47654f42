// Access point and the adapter: hostapd does not end when its interface goes
// away, so the loop must stop it, publish the access point as down, reload the
// driver and start the access point again once wlan0 is back. Whole cycles in
// virtual time.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "ap_mode.h"
#include "main_loop.h"
#include "os_fake.h"
#include "station.h"
#include "wlan_os_fake.h"

namespace {

using Lines = std::vector<std::string>;

const int kHostapdPid = 300;
const char *const kStart = "sh: hostapd /etc/bsd_hostapd.conf &";
const char *const kReload = "sh: insmod /lib/modules/8821cu.ko";

// hostapd ends on SIGTERM unless told to linger; the driver reload brings the
// interface back only when the test says so.
struct DeviceFake : OsFake {
    bool hostapd_lingers = false;
    bool reload_restores = false;
    int kill(pid_t pid, int sig) override {
        int rc = OsFake::kill(pid, sig);
        if (pid == kHostapdPid && sig == SIGTERM && !hostapd_lingers) remove_process(pid);
        return rc;
    }
};

struct ApAdapterTest : ::testing::Test {
    DeviceFake fake;
    FakeWlanOs wlan{fake};
    WifiLoopState st = {0, 0, 0, 1, 0};

    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        fake.settings["wifi_connect_type"] = "2";
        fake.settings["wifi_passwd"] = "password123";
        fake.dirs["/proc"] = {".", "..", "self"};
        fake.pipes["lsusb"] = {{"Bus 001 Device 002: ID 0bda:c820 Realtek\n", 0}};
        ap_mode_state().refused.clear();
        fake.shell_handler = [this](const std::string &cmd) {
            if (cmd == "hostapd /etc/bsd_hostapd.conf &") hostapd();
            if (cmd == "insmod /lib/modules/8821cu.ko" && fake.reload_restores) adapter(true);
            return 0;
        };
        adapter(true);
        gm_wifiEnable = 0;
        gm_wifiApEnable = 0;
    }
    void adapter(bool present) {
        fake.files["/proc/net/dev"] = present ? "  eth0: 1\n wlan0: 2\n" : "  eth0: 1\n";
        fake.files["/proc/net/dev_mcast"] = present ? "2    wlan0           1     0     333300000001\n" : "";
        // The address query fails like the device's ("error ioctl").
        wlan.hwaddr_rc = present ? 0 : 3;
    }
    void hostapd() { fake.add_process(kHostapdPid, {"hostapd", "/etc/bsd_hostapd.conf"}); }
    // An access point started by the loop and one quiet cycle after it.
    void ap_up() {
        wifiMainLoopCycle(&st);
        ASSERT_EQ("1", fake.settings["WIFI_AP_STATUS"]);
        wifiMainLoopCycle(&st);
        fake.clear();
        fake.argv_calls.clear();
    }
    // The effects that tell what a cycle did to the access point and the adapter.
    Lines ap_effects() { return fake.take({"kill", "set WIFI_AP_STATUS", "sh: insmod", "sh: hostapd", "sh: rm /etc/dnsmasq"}); }
};

// The fault as found on the device: wlan0 deleted under a running access
// point. The first cycle that sees it stops hostapd and publishes "down"
// before the driver reload; the reload is retried while wlan0 stays away; the
// access point comes back in the cycle after wlan0 does.
TEST_F(ApAdapterTest, InterfaceGoneUnderHostapdStopsReloadsRestarts) {
    ap_up();
    adapter(false);
    wifiMainLoopCycle(&st);
    EXPECT_EQ((Lines{"kill 300 SIGINT", "kill 300 SIGUSR2", "kill 300 SIGTERM", "sh: rm /etc/dnsmasq.d/wifiap.conf",
                     "set WIFI_AP_STATUS=0", kReload}),
              ap_effects());
    EXPECT_EQ("0", fake.settings["WIFI_AP_STATUS"]);

    // Still away: only the reload again; the down status is not written again.
    wifiMainLoopCycle(&st);
    EXPECT_EQ((Lines{kReload}), ap_effects());

    // The reload brings wlan0 back; the next cycle starts the access point.
    fake.reload_restores = true;
    wifiMainLoopCycle(&st);
    EXPECT_EQ((Lines{kReload}), ap_effects());
    wifiMainLoopCycle(&st);
    Lines a = ap_effects();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(kStart, a.front());
    EXPECT_EQ("set WIFI_AP_STATUS=1", a.back());
    EXPECT_EQ("1", fake.settings["WIFI_AP_STATUS"]);
    EXPECT_EQ("interface=wlan0", fake.files["/etc/bsd_hostapd.conf"].substr(0, 15));
}

// Whatever runs when wlan0 goes away, the published "up" does not outlive it
// and the driver is reloaded in that same cycle; nothing is started without
// the interface.
TEST_F(ApAdapterTest, NoUpWithoutTheInterface) {
    struct Case {
        const char *what;
        bool ours;        // our hostapd runs
        bool foreign;     // another process whose command line holds "hostapd"
        bool lingers;     // ours ignores the signals
        Lines signals;    // sent in the cycle
    } cases[] = {
        {"hostapd ends on the signals", true, false, false, {"kill 300 SIGINT", "kill 300 SIGUSR2", "kill 300 SIGTERM"}},
        {"hostapd ended by itself", false, false, false, {}},
        {"hostapd stays", true, false, true, {"kill 300 SIGINT", "kill 300 SIGUSR2", "kill 300 SIGTERM"}},
        {"only another program named like it", false, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake.remove_process(kHostapdPid);
        fake.remove_process(400);
        adapter(true);
        fake.reload_restores = false;
        fake.hostapd_lingers = c.lingers;
        st = {0, 0, 0, 1, 0};
        ap_up();
        if (!c.ours) fake.remove_process(kHostapdPid);
        if (c.foreign) fake.add_process(400, {"less", "/var/log/hostapd.log"});
        adapter(false);
        wifiMainLoopCycle(&st);
        EXPECT_EQ("0", fake.settings["WIFI_AP_STATUS"]);
        EXPECT_EQ(c.signals, fake.effects({"kill"}));
        EXPECT_EQ(1u, fake.effects({kReload}).size());
        EXPECT_TRUE(fake.effects({kStart}).empty());
        // A hostapd that stays is asked again while wlan0 is away.
        fake.clear();
        wifiMainLoopCycle(&st);
        EXPECT_EQ(c.lingers ? c.signals : Lines{}, fake.effects({"kill"}));
        EXPECT_EQ("0", fake.settings["WIFI_AP_STATUS"]);
    }
}

// A healthy access point costs nothing per cycle: no process started, no
// signal, no write to the store, in fast and in settled cycles.
TEST_F(ApAdapterTest, HealthyAccessPointCyclesHaveNoEffects) {
    ap_up();
    for (int i = 0; i < 14; i++) wifiMainLoopCycle(&st);
    EXPECT_TRUE(fake.effects({"sh:", "exec:", "spawn:", "pipe:", "kill", "set ", "commit", "write", "rm "}).empty());
    EXPECT_TRUE(fake.argv_calls.empty());
    EXPECT_EQ("1", fake.settings["WIFI_AP_STATUS"]);
}

}  // namespace
