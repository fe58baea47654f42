// The supervision loop: start-up, branch choice, every station transition,
// cycle timing, update requests and low-power mode, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap_mode.h"
#include "main_loop.h"
#include "os_fake.h"
#include "station.h"
#include "wlan_os_fake.h"

namespace {

using Lines = std::vector<std::string>;

const char *const kStatus = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status";
const char *const kScan = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan_r";
// These numbers are also spelled out in literals further down, such as /proc/100/comm, "kill 200
// SIGINT" and "pid=300". Changing one here means changing those as well.
const int kSupplicantPid = 100;
const int kDhcpPid = 200;
const int kHostapdPid = 300;

// Fixture for the loop tests. A test prepares processes, files, settings and command replies in
// the fakes, runs one branch or whole cycles on st, and compares the logged effects in order. fake
// must stay declared before wlan, which is built from a reference to it.
struct LoopTest : ::testing::Test {
    OsFake fake;
    FakeWlanOs wlan{fake};
    // Filled by position, so the order of the fields in WifiLoopState matters.
    // RejoinAfterTeardownConfiguresTheAddressAgain puts the same five values back for each of its
    // cases; keep the two in step.
    WifiLoopState st = {0, 0, 0, 1, 0};

    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        fake.settings["wifi_passwd"] = "password123";
        fake.files["/etc/wpa_supplicant.conf"] = "ctrl_interface=/tmp/run/wpa_supplicant\n";
        // No numeric entry, so no process is running until a test adds one with supplicant(),
        // dhcp(), hostapd() or add_process().
        fake.dirs["/proc"] = {".", "..", "self"};
        // This state and the gm_ globals below live outside the fixture and outlast a test.
        // Without the reset, a result would depend on which tests ran before.
        ap_mode_state().refused.clear();
        // hostapd keeps running once started.
        fake.shell_handler = [this](const std::string &cmd) {
            // Only this exact command puts hostapd in the process list; any other shell command
            // just reports success. A test that wants the start to be seen again has to remove the
            // process first.
            if (cmd == "hostapd /etc/bsd_hostapd.conf &") hostapd();
            return 0;
        };
        adapter(true);
        gm_emptyScanCount = 0;
        gm_wifiEnable = 0;
        gm_wifiApEnable = 0;
        wifiClearDevList();
    }
    // Writes both files together, so the adapter is wholly there or wholly gone; eth0 stays listed
    // either way. A test that needs an adapter with an empty multicast list blanks dev_mcast
    // itself afterwards.
    void adapter(bool present) {
        fake.files["/proc/net/dev"] = present ? "  eth0: 1\n wlan0: 2\n" : "  eth0: 1\n";
        fake.files["/proc/net/dev_mcast"] = present ? "2    wlan0           1     0     333300000001\n" : "";
    }
    // The comm file is given besides the arguments because the arguments alone do not tell a
    // supplicant from a wpa_cli whose -p path contains the same word.
    void supplicant() {
        fake.add_process(kSupplicantPid, {"wpa_supplicant", "-Dnl80211", "-i", "wlan0", "-c/tmp/wpa_supplicant.conf"});
        fake.files["/proc/100/comm"] = "wpa_supplicant\n";
    }
    void dhcp() { fake.add_process(kDhcpPid, {"udhcpc", "-i", "wlan0"}); }
    void hostapd() { fake.add_process(kHostapdPid, {"hostapd", "/etc/bsd_hostapd.conf"}); }
    // Replaces the whole queue of replies by a single one. That one keeps answering: the tests
    // that run fifty or more cycles after one call of status() rely on it. Where successive
    // queries must differ, a test fills fake.pipes[kStatus] with several replies instead.
    void status(const std::string &state) { fake.pipes[kStatus] = {{"wpa_state=" + state + "\n", 0}}; }
    // What a branch did, without the process look-ups' syslog lines and the
    // station's reason messages (StationReason* tests).
    Lines actions() {
        Lines a;
        // take() hands over the matching entries and empties the whole log, so a second call sees
        // only what happened since. effects() leaves the log alone; tests that need both call
        // effects() first. Of the settings only wifidev is let through, so writes such as
        // WIFI_AP_STATUS have to be checked separately.
        for (std::string &e :
             fake.take({"out:", "sh:", "kill", "exec:", "set wifidev", "pipe: wpa_cli", "pipe: lsusb", "sleep"})) {
            if (e.rfind("out: wlanmgr WIFI_STA_REASON=", 0) != 0) a.push_back(std::move(e));
        }
        return a;
    }
};

TEST_F(LoopTest, WritePid) {
    wifiWritePid("wlanmgr");
    EXPECT_EQ((Lines{"mkdir /tmp/wlanmgr_pid 755", "write /tmp/wlanmgr_pid/pid"}), fake.take());
    EXPECT_EQ("4321", fake.files["/tmp/wlanmgr_pid/pid"]);
    // Our directory there: only the file; a link planted at the file is not followed.
    fake.symlinks.insert("/tmp/wlanmgr_pid/pid");
    // The file from the first call is removed so that a write through the link would show up as a
    // new entry. The count of 0 below then proves that nothing was written.
    fake.files.erase("/tmp/wlanmgr_pid/pid");
    wifiWritePid("wlanmgr");
    EXPECT_TRUE(fake.take({"mkdir", "set aside", "write"}).empty());
    EXPECT_EQ(0u, fake.files.count("/tmp/wlanmgr_pid/pid"));
}

// Whatever another user may have left at /tmp/wlanmgr_pid is set aside and a
// fresh directory made; the pid file never lands in someone else's place.
TEST_F(LoopTest, WritePidSetsAsideWhatItCannotTrust) {
    // found holds kind, owner and mode. The link is refused although root owns it, so the kind
    // matters by itself. A directory must belong to root and be writable by neither group nor
    // others: 0775 fails on the group bit alone, and 0755 fails when the owner is 65534.
    const struct {
        const char *name;
        WlanPathInfo found;
    } cases[] = {
        {"link", {WlanPathInfo::kLink, 0, 0777}},
        {"file", {WlanPathInfo::kFile, 65534, 0644}},
        {"another user's directory", {WlanPathInfo::kDir, 65534, 0755}},
        {"root's directory others may write", {WlanPathInfo::kDir, 0, 0777}},
        {"root's directory the group may write", {WlanPathInfo::kDir, 0, 0775}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before made a proper directory here. It has to go, so that the path information
        // set on the next line is what wifiWritePid finds.
        fake.dirs.erase("/tmp/wlanmgr_pid");
        wlan.paths["/tmp/wlanmgr_pid"] = c.found;
        fake.clear();
        wifiWritePid("wlanmgr");
        // The order counts: the old path is moved away first, then the directory is made with mode
        // 755, and the file is written last. The message names the new place so that the old
        // content can still be found.
        EXPECT_EQ((Lines{"set aside /tmp/wlanmgr_pid",
                         "out: wlanmgr /tmp/wlanmgr_pid not trusted: set aside as /tmp/wlanmgr_pid.000000/old\n",
                         "mkdir /tmp/wlanmgr_pid 755", "write /tmp/wlanmgr_pid/pid"}),
                  fake.take());
    }
    // Nothing can be set aside: no pid file rather than one in a foreign place.
    fake.dirs.erase("/tmp/wlanmgr_pid");
    // The last case left its pid file behind; with it still there the count of 0 at the end would
    // say nothing about this call.
    fake.files.erase("/tmp/wlanmgr_pid/pid");
    wlan.paths["/tmp/wlanmgr_pid"] = {WlanPathInfo::kLink, 65534, 0777};
    wlan.set_aside_fails = true;
    wifiWritePid("wlanmgr");
    EXPECT_EQ((Lines{"set aside /tmp/wlanmgr_pid", "out: create /tmp/wlanmgr_pid/ dir error"}), fake.take());
    EXPECT_EQ(0u, fake.files.count("/tmp/wlanmgr_pid/pid"));
}

TEST_F(LoopTest, Init) {
    // A leftover name, so that the empty string checked at the end shows that wifiInit clears the
    // node, not that it was empty all along.
    gm_curNodeConfig.ssid[0] = 'x';
    wifiInit();
    EXPECT_EQ((Lines{"set wifidev=unknow", "set wifi_scan_max_sig_level=-99",
                     "pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 0", "out: wlanmgr wifiDisable\n",
                     "out: wlanmgr setled 0\n", "sh: gpioctl setled 0 0", "set WIFI_AP_STATUS=0",
                     "sh: ln -s /bin/busybox /bin/udhcpd", "sh: killall wpa_supplicant"}),
              fake.take({"set", "pipe:", "out:", "sh:"}));
    EXPECT_STREQ("", gm_curNodeConfig.ssid);
}

TEST_F(LoopTest, BranchChoice) {
    enum Branch { kStation, kAp, kOff };
    const struct {
        // Enable is off for "0" and for text that is no number, while unset or another number such
        // as "7" is on. Only type "2" selects the access point; unset, "0", "1" and "3" all give
        // the station. An update request of "1" outranks both, so 1/2/1 ends in the off branch.
        const char *enable, *type, *update;  // null: unset
        Branch branch;
    } cases[] = {
        {nullptr, nullptr, nullptr, kStation}, {"1", "1", "0", kStation}, {"1", "3", nullptr, kStation},
        {"1", "0", nullptr, kStation},         {"7", "1", nullptr, kStation}, {"1", "2", nullptr, kAp},
        {"0", "1", nullptr, kOff},             {"0", "2", nullptr, kOff},   {"no", "1", nullptr, kOff},
        {"1", "1", "1", kOff},                 {"1", "2", "1", kOff},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.enable ? c.enable : "-") + "/" + (c.type ? c.type : "-") + "/" +
                     (c.update ? c.update : "-"));
        // An access point case leaves hostapd in the process list through the shell handler. If it
        // stayed, the next access point case would find it running and not start it.
        fake.remove_process(kHostapdPid);
        fake.settings.erase("wifi_enable");
        fake.settings.erase("wifi_connect_type");
        fake.settings.erase("network_wifi_update");
        if (c.enable) fake.settings["wifi_enable"] = c.enable;
        if (c.type) fake.settings["wifi_connect_type"] = c.type;
        if (c.update) fake.settings["network_wifi_update"] = c.update;
        // The address is written only when the store does not hold it yet. Erasing it makes each
        // case publish it again, which shows that this happens whichever branch is taken.
        fake.settings.erase("wireless_mac");
        fake.clear();
        wifiMainLoopCycle(&st);
        // Each branch is recognised by an effect the other two do not have. Comparing all three
        // flags in every case also shows that no second branch ran in the same cycle.
        bool station = !fake.effects({"set wifidev=wlan0"}).empty();
        bool ap = !fake.effects({"sh: hostapd /etc/bsd_hostapd.conf &"}).empty();
        bool off = !fake.effects({"out: wlanmgr disable ap ok!"}).empty();
        EXPECT_EQ(c.branch == kStation, station);
        EXPECT_EQ(c.branch == kAp, ap);
        EXPECT_EQ(c.branch == kOff, off);
        EXPECT_EQ((Lines{"set wireless_mac=00:e0:4c:81:92:a3"}), fake.effects({"set wireless_mac"}));
    }
}

TEST_F(LoopTest, StationAdapterPresentSupplicantStopped) {
    // Set beforehand to show that starting the supplicant leaves the flag as it was. The paths
    // that drop the connection are the ones that clear it.
    st.ipConfigured = 1;
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{"set wifidev=wlan0", "out: wlanmgr wifiCheckDeviceExist start wpa_supplicant\n",
                     "sh: wpa_supplicant -Dnl80211 -i wlan0 -c/tmp/wpa_supplicant.conf &", "out: -Dnl80211\n"}),
              actions());
    EXPECT_EQ(1, st.devStatus);
    EXPECT_EQ(1, st.ipConfigured);
}

TEST_F(LoopTest, StationAdapterAbsentSupplicantStopped) {
    adapter(false);
    // The USB id decides which driver is loaded: 0bda:c820 gives RTL8821CU and its module
    // 8821cu.ko. With no known id in the reply nothing is loaded, as the end of the ApBranch test
    // shows.
    fake.pipes["lsusb"] = {{"Bus 001 Device 002: ID 0bda:c820 Realtek\n", 0}};
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{"out: wlanmgr reset wifiHaware devStatus=0\n", "out: wlanmgr wifiResetHaware\n",
                     "pipe: lsusb", "out: find wifi RTL8821CU \n", "sh: insmod /lib/modules/8821cu.ko"}),
              actions());
    EXPECT_EQ(0, st.devStatus);
}

TEST_F(LoopTest, StationAdapterGoneUnderRunningSupplicant) {
    adapter(false);
    supplicant();
    dhcp();
    st.ipConfigured = 1;
    wifiStationBranch(&st);
    // The supplicant is asked to end and the DHCP client is stopped, but the hardware is not reset
    // yet. That follows in a later cycle, once the supplicant is gone;
    // UnplugWhileConnectedThenReplug walks through it.
    EXPECT_EQ((Lines{"out: wlanmgr  device no exist reset wpa_supplicant\n",
                     "exec: wpa_cli -p /tmp/run/wpa_supplicant term", "kill 200 SIGINT", "out: wlanmgr setled 0\n",
                     "sh: gpioctl setled 0 0"}),
              actions());
    EXPECT_EQ(0, st.ipConfigured);
}

TEST_F(LoopTest, StationNotConnectedScansAndConnects) {
    supplicant();
    fake.settings["wifi_ssid"] = "Home";
    fake.pipes[kScan] = {{"header\n00:11:22:33:44:55\t2412\t-40\t[ESS]\tHome\n", 0}};
    for (const char *state : {"DISCONNECTED", "SCANNING", "4WAY_HANDSHAKE"}) {
        SCOPED_TRACE(state);
        status(state);
        // Raised again in each round, because every one of these states has to clear it; otherwise
        // a later COMPLETED would skip the address set-up.
        st.ipConfigured = 1;
        wifiStationBranch(&st);
        Lines a = actions();
        // Stops the test before the iterators below could run past the end. Five leading entries
        // and the last one are compared; what lies between them, the work of the connect itself,
        // is left open here.
        ASSERT_LE(6u, a.size());
        EXPECT_EQ((Lines{std::string("pipe: ") + kStatus, "out: wlanmgr do wifiDoConnect\n",
                         "out: wlanmgr setled 0\n", "sh: gpioctl setled 0 0", std::string("pipe: ") + kScan}),
                  Lines(a.begin(), a.begin() + 5));
        EXPECT_EQ("pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconfigure", a.back());
        EXPECT_EQ(0, st.ipConfigured);
    }
}

// A fresh supplicant (template, no network) reports DISCONNECTED and never
// scans by itself: when the connect finds nothing, a scan is asked for.
TEST_F(LoopTest, StationNotFoundAsksForAScan) {
    supplicant();
    status("DISCONNECTED");
    fake.settings["wifi_ssid"] = "Home";
    fake.pipes[kScan] = {{"bssid / frequency / signal level / flags / ssid\n", 0}};
    wifiStationBranch(&st);
    EXPECT_EQ("pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan", actions().back());
    fake.pipes[kScan] = {{"bssid / frequency / signal level / flags / ssid\n"
                          "02:00:00:00:01:00\t2437\t-30\t[WPA2-PSK-CCMP][ESS]\tHome\n",
                          0}};
    wifiStationBranch(&st);
    EXPECT_EQ("pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconfigure", actions().back());
}

TEST_F(LoopTest, StationGivesUpWithoutMulticastListOrAfterFiftyEmptyScans) {
    supplicant();
    dhcp();
    status("SCANNING");
    // There is no scan command in this list: the decision to give up comes before the scan of that
    // cycle. The same list must result from both causes tested below.
    const Lines give_up = {std::string("pipe: ") + kStatus,
                           "out: wlanmgr do wifiDoConnect\n",
                           "out: wlanmgr setled 0\n",
                           "sh: gpioctl setled 0 0",
                           "out: wlanmgr too long no connect wifi ap \n",
                           "exec: wpa_cli -p /tmp/run/wpa_supplicant term",
                           "out: wlanmgr wifiResetHaware\n",
                           "kill 200 SIGINT"};
    // An empty multicast list is enough by itself: the counter stands at 7, far from the limit,
    // and is still set back to 0 by giving up.
    fake.files["/proc/net/dev_mcast"] = "";
    gm_emptyScanCount = 7;
    wifiStationBranch(&st);
    EXPECT_EQ(give_up, actions());
    EXPECT_EQ(0, gm_emptyScanCount);

    adapter(true);
    fake.pipes[kScan] = {{"header\n", 0}};
    // Fifty empty scans bring the counter to 50 and are still tolerated. The next cycle finds it
    // at 50, gives up and starts again from 0. The DHCP client is killed a second time because the
    // fake only records the signal and keeps the process.
    for (int i = 0; i < 50; i++) wifiStationBranch(&st);
    EXPECT_EQ(50, gm_emptyScanCount);
    EXPECT_TRUE(fake.take({"out: wlanmgr too long"}).empty());
    wifiStationBranch(&st);
    EXPECT_EQ(give_up, actions());
    EXPECT_EQ(0, gm_emptyScanCount);
}

TEST_F(LoopTest, ScansWithOtherNetworksNeverReachTheLimit) {
    supplicant();
    status("SCANNING");
    fake.settings["wifi_ssid"] = "Home";
    fake.pipes[kScan] = {{"header\nb\t2412\t-40\t[ESS]\tNeighbour\n", 0}};
    // Sixty cycles are more than the fifty that would end in giving up. A scan that lists any
    // network counts as a working radio, even when the configured name is not in it, so the
    // counter stays at 0.
    for (int i = 0; i < 60; i++) wifiStationBranch(&st);
    EXPECT_EQ(0, gm_emptyScanCount);
    EXPECT_TRUE(fake.effects({"out: wlanmgr too long"}).empty());
}

TEST_F(LoopTest, StationCompletedConfiguresAddressOnce) {
    supplicant();
    status("COMPLETED");
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{std::string("pipe: ") + kStatus, "out: wlanmgr start dhcpc_pid =0 \n", "sh: udhcpc -i wlan0 -b -t 3 -T 3",
                     "out: wlanmgr setled 1\n", "sh: gpioctl setled 0 1"}),
              actions());
    EXPECT_EQ(1, st.ipConfigured);
    // Static address.
    st.ipConfigured = 0;
    fake.settings["wifi_connect_type"] = "3";
    wifiStationBranch(&st);
    EXPECT_EQ("exec: ifconfig wlan0 192.168.0.3 netmask 255.255.255.0", actions().at(1));
}

// A joined station's cycle starts wpa_cli once, by itself, and leaves the
// settings store alone once the keys it publishes hold their values: a write
// would wake every program that waits on the store.
TEST_F(LoopTest, IdleStationCycleStartsOneProcessAndWritesNothing) {
    supplicant();
    dhcp();
    status("COMPLETED");
    st.ipConfigured = 1;
    // This first cycle may still publish its keys. The log and argv_calls are separate records and
    // are both emptied after it, so only the settled cycles are judged. Four cycles in all also
    // take in one link check, which on DHCP starts no process.
    wifiMainLoopCycle(&st);
    fake.clear();
    fake.argv_calls.clear();
    for (int i = 0; i < 3; i++) wifiMainLoopCycle(&st);
    EXPECT_TRUE(fake.effects({"set ", "commit", "sh:"}).empty());
    EXPECT_EQ((std::vector<std::vector<std::string>>(
                  3, {"wpa_cli", "-p", "/tmp/run/wpa_supplicant", "-i", "wlan0", "status"})),
              fake.argv_calls);
    EXPECT_EQ("00:e0:4c:81:92:a3", fake.settings["wireless_mac"]);
    EXPECT_EQ("0", fake.settings["WIFI_AP_STATUS"]);
}

// With the supplicant's control socket there, an idle cycle starts nothing.
TEST_F(LoopTest, IdleStationCycleAsksTheSocketAndStartsNothing) {
    supplicant();
    dhcp();
    // A reply under wlan.ctrl makes the control socket answer. The code then asks there and does
    // not fall back to running wpa_cli, which is why no pipe is expected below.
    wlan.ctrl["STATUS"] = "bssid=02:00:00:00:02:01\nssid=Bluecrest-test\nwpa_state=COMPLETED\n";
    st.ipConfigured = 1;
    wifiMainLoopCycle(&st);
    fake.clear();
    fake.argv_calls.clear();
    for (int i = 0; i < 3; i++) wifiMainLoopCycle(&st);
    EXPECT_TRUE(fake.effects({"set ", "commit", "sh:", "exec:", "spawn:", "pipe:"}).empty());
    EXPECT_TRUE(fake.argv_calls.empty());
    EXPECT_EQ(Lines(3, "ctrl: /tmp/run/wpa_supplicant/wlan0 STATUS"), fake.effects({"ctrl:"}));
    EXPECT_EQ(1, st.ipConfigured);
}

TEST_F(LoopTest, StationCompletedLinkCheckEveryThirdCycle) {
    supplicant();
    dhcp();
    status("COMPLETED");
    st.ipConfigured = 1;
    // DHCP: the check passes without probing.
    for (int i = 0; i < 6; i++) wifiStationBranch(&st);
    EXPECT_EQ((Lines(2, "out: ping result = 1 +++++++++++++++\n")), fake.take({"out: ping"}));
    EXPECT_EQ(0, st.linkCheckCount);
    EXPECT_EQ(1, st.ipConfigured);

    // Static with no gateway set: the gateway the route was given (192.168.0.1)
    // is probed; while it answers the link stays up.
    fake.settings["wifi_connect_type"] = "3";
    // Nine cycles make three checks, and twelve good answers are enough for them. What is left
    // over is thrown away further down, before the gateway falls silent.
    wlan.answers = std::deque<bool>(12, true);
    for (int i = 0; i < 9; i++) wifiStationBranch(&st);
    EXPECT_EQ(3u, fake.effects({"out: wlanmgr WifiPingGw +++++++++++++++ ip = 192.168.0.1 \n"}).size());
    EXPECT_TRUE(fake.effects({"exec: wpa_cli -p /tmp/run/wpa_supplicant term", "kill"}).empty());
    EXPECT_EQ(1, st.ipConfigured);
    // It stops answering: torn down.
    fake.clear();
    // With no answers queued the probes fail. The first two calls below only count; the third one
    // checks, gets result 0 and tears the link down, which also clears ipConfigured so that a
    // later join sets the address again.
    wlan.answers.clear();
    wifiStationBranch(&st);
    wifiStationBranch(&st);
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{"out: wlanmgr WifiPingGw +++++++++++++++ ip = 192.168.0.1 \n",
                     "out: ping result = 0 +++++++++++++++\n", "exec: wpa_cli -p /tmp/run/wpa_supplicant term",
                     "out: wlanmgr wifiResetHaware\n", "kill 200 SIGINT", "out: wlanmgr setled 0\n",
                     "sh: gpioctl setled 0 0"}),
              fake.take({"out: wlanmgr WifiPingGw", "out: ping result", "out: wlanmgr wifiReset",
                         "out: wlanmgr setled", "sh:", "exec:", "kill"}));
    EXPECT_EQ(0, st.ipConfigured);
}

TEST_F(LoopTest, StationInactiveReenablesNetwork) {
    supplicant();
    status("INACTIVE");
    // The network 0 comes back: nothing more.
    fake.pipes[kStatus] = {{"wpa_state=INACTIVE\n", 0}, {"wpa_state=SCANNING\n", 0}};
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{std::string("pipe: ") + kStatus, "out: wlanmgr  INACTIVE  \n",
                     "pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 0", "sleep 1000",
                     "pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 enable 0", std::string("pipe: ") + kStatus,
                     "out: wlanmgr status error\n"}),
              actions());
}

// A supplicant started from the template has no network and never scans by
// itself: while it stays idle wlanmgr asks for a scan, and joins from the
// results once the configured network shows up.
TEST_F(LoopTest, StationInactiveAsksForAScanThenJoins) {
    supplicant();
    // A single reply, so the second query after the re-enable still says INACTIVE. That is what
    // sends the branch on to the connect.
    status("INACTIVE");
    fake.settings["wifi_ssid"] = "Home";
    fake.pipes[kScan] = {{"bssid / frequency / signal level / flags / ssid\n", 0}};
    wifiStationBranch(&st);
    Lines a = actions();
    // Last but one, because this branch ends with its "status error" message. No config file may
    // exist at this point: nothing matched, so there is no network to write.
    EXPECT_EQ("pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan", a.at(a.size() - 2));
    EXPECT_TRUE(fake.files.find("/tmp/wpa_supplicant.conf") == fake.files.end());

    fake.pipes[kScan] = {{"bssid / frequency / signal level / flags / ssid\n"
                          "02:00:00:00:02:01\t2437\t-41\t[WPA2-PSK-CCMP][ESS]\tHome\n",
                          0}};
    wifiStationBranch(&st);
    a = actions();
    EXPECT_EQ("pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconfigure", a.at(a.size() - 2));
    EXPECT_TRUE(fake.effects({"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan\n"}).empty());
    EXPECT_NE(std::string::npos, fake.files["/tmp/wpa_supplicant.conf"].find("ssid=\"Home\"\n"));
}

// The station is torn down (a rebuild request, the switch to access point) or
// idles with its network disabled: the DHCP client is gone or the lease is of
// no use, so whichever way it joins again, the address is configured anew.
TEST_F(LoopTest, RejoinAfterTeardownConfiguresTheAddressAgain) {
    const struct {
        const char *name;
        // A plain function pointer, so the lambdas cannot capture the fixture and get it as an
        // argument instead.
        void (*teardown)(LoopTest &);
    } cases[] = {
        {"rebuild request",
         [](LoopTest &t) {
             t.fake.settings["network_wifi_update"] = "1";
             wifiMainLoopCycle(&t.st);
         }},
        {"access point and back",
         [](LoopTest &t) {
             t.fake.settings["wifi_connect_type"] = "2";
             wifiMainLoopCycle(&t.st);
             t.fake.settings["wifi_connect_type"] = "1";
             // The fake leaves hostapd in its list after a kill, so it is taken out by hand; the
             // station then starts from a state without an access point.
             t.fake.remove_process(kHostapdPid);
         }},
        {"network disabled under a joined station", [](LoopTest &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        st = {0, 0, 0, 1, 0};
        fake.settings.erase("network_wifi_update");
        fake.settings["wifi_ssid"] = "Home";
        fake.pipes[kScan] = {{"bssid / frequency / signal level / flags / ssid\n"
                              "02:00:00:00:01:00\t2437\t-30\t[WPA2-PSK+SAE-CCMP][ESS]\tHome\n",
                              0}};
        supplicant();
        dhcp();
        status("COMPLETED");
        wifiMainLoopCycle(&st);
        ASSERT_EQ(1, st.ipConfigured);
        c.teardown(*this);
        // Removed for all three cases: the fake keeps a killed process listed, and in the third
        // case nothing was killed. With the client still listed, the later check for a fresh
        // udhcpc start could fail.
        fake.remove_process(kDhcpPid);
        // Joined again through the INACTIVE branch (its network was disabled),
        // then COMPLETED.
        supplicant();
        // The first cycle uses up two replies, before and after the network is re-enabled; the
        // second cycle gets COMPLETED. If the INACTIVE branch asked more or less often, the
        // replies would shift and the test would fail for that reason alone.
        fake.pipes[kStatus] = {{"wpa_state=INACTIVE\n", 0}, {"wpa_state=INACTIVE\n", 0}, {"wpa_state=COMPLETED\n", 0}};
        fake.clear();
        wifiMainLoopCycle(&st);
        EXPECT_EQ(1u, fake.effects({"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconfigure"}).size());
        wifiMainLoopCycle(&st);
        // The client is started again only if ipConfigured was cleared on the way. In the third
        // case no teardown ran, so the INACTIVE path has to clear it by itself.
        EXPECT_EQ((Lines{"sh: udhcpc -i wlan0 -b -t 3 -T 3"}), fake.effects({"sh: udhcpc"}));
        EXPECT_EQ(1, st.ipConfigured);
    }
}

// Why the station cannot join, from what each cycle reads: written and said
// once when it changes, nothing while it stays.
TEST_F(LoopTest, StationReasonFollowsWhatStandsInTheWay) {
    supplicant();
    dhcp();
    fake.settings["wifi_ssid"] = "Home";
    // Gives wpa_passphrase a usable 64-digit key, so that a network with PSK can be written. The
    // steps with a good passphrase then count as real attempts.
    fake.pipe_handler = [](const std::string &cmd) {
        PipeReply r;
        if (cmd.rfind("wpa_passphrase ", 0) == 0) r.output = "network={\n\tpsk=" + std::string(64, 'a') + "\n}\n";
        return r;
    };
    const std::string header = "bssid / frequency / signal level / flags / ssid\n";
    const std::string other = "02:00:00:00:01:00\t2437\t-30\t[WPA2-PSK-CCMP][ESS]\tNeighbour\n";
    const std::string psk = "02:00:00:00:02:00\t2437\t-30\t[WPA2-PSK-CCMP][ESS]\tHome\n";
    const std::string eap = "02:00:00:00:02:00\t2437\t-30\t[WPA2-EAP-CCMP][ESS]\tHome\n";
    const std::string joined = "bssid=02:00:00:00:02:00\nssid=Home\nwpa_state=COMPLETED\n";
    const std::string too_long(64, 'x');  // 64 characters, not hex: no key
    // The steps build on each other and cannot be reordered. "found" is a first attempt, but the
    // not_found after it restarts the run, and so does key_refused later. The count then goes
    // first, second, third try, and only the third gives rejected. In the joined steps the address
    // is asked for first; only the next cycle without an ip_address line says no_address.
    const struct {
        const char *name;
        std::string state;  // STATUS reply
        std::string scan;
        const char *passwd;
        const char *reason;  // nullptr: left as it was, and no message
    } steps[] = {
        // A supplicant just started has scanned nothing: one empty scan says nothing.
        {"first empty scan", "wpa_state=DISCONNECTED\n", "", "password123", nullptr},
        {"second empty scan", "wpa_state=DISCONNECTED\n", "", "password123", "not_found"},
        {"found", "wpa_state=DISCONNECTED\n", psk, "password123", "0"},
        {"not in the scan", "wpa_state=DISCONNECTED\n", other, "password123", "not_found"},
        {"still not", "wpa_state=SCANNING\n", other, "password123", nullptr},
        {"enterprise", "wpa_state=SCANNING\n", eap, "password123", "unsupported_security"},
        {"passphrase too long", "wpa_state=DISCONNECTED\n", psk, too_long.c_str(), "key_refused"},
        {"first try", "wpa_state=DISCONNECTED\n", psk, "password123", "0"},
        {"second try", "wpa_state=4WAY_HANDSHAKE\n", psk, "password123", nullptr},
        {"third try", "wpa_state=DISCONNECTED\n", psk, "password123", "rejected"},
        {"and on", "wpa_state=SCANNING\n", psk, "password123", nullptr},
        {"joined, address asked for", joined, psk, "password123", "0"},
        {"no lease", joined, psk, "password123", "no_address"},
        {"lease", joined + "ip_address=10.0.2.15\n", psk, "password123", "0"},
        {"lease kept", joined + "ip_address=10.0.2.15\n", psk, "password123", nullptr},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        fake.settings["wifi_passwd"] = step.passwd;
        wlan.ctrl["STATUS"] = step.state;
        fake.pipes[kScan] = {{header + step.scan, 0}};
        fake.clear();
        wifiStationBranch(&st);
        Lines said = fake.effects({"out: wlanmgr WIFI_STA_REASON="});
        Lines set = fake.effects({"set WIFI_STA_REASON="});
        // An unchanged reason must give neither a message nor a write, since a write would wake
        // the programs waiting on the store.
        if (!step.reason) {
            EXPECT_TRUE(said.empty());
            EXPECT_TRUE(set.empty());
            continue;
        }
        EXPECT_EQ(Lines{std::string("set WIFI_STA_REASON=") + step.reason}, set);
        ASSERT_EQ(1u, said.size());
        // Only the start of the message is compared: the reason word, a colon and a space. The
        // explaining text after it may change freely.
        EXPECT_EQ(0u, said[0].rfind(std::string("out: wlanmgr WIFI_STA_REASON=") + step.reason + ": ", 0));
        EXPECT_EQ(step.reason, fake.settings["WIFI_STA_REASON"]);
    }
    // Off (or access point): the station is not trying; the reason goes.
    fake.settings["WIFI_STA_REASON"] = "no_address";
    fake.settings["wifi_enable"] = "0";
    fake.clear();
    wifiMainLoopCycle(&st);
    EXPECT_EQ((Lines{"set WIFI_STA_REASON=0"}), fake.effects({"set WIFI_STA_REASON"}));
    fake.clear();
    wifiMainLoopCycle(&st);
    EXPECT_TRUE(fake.effects({"set WIFI_STA_REASON"}).empty());
}

TEST_F(LoopTest, StationAssociatingOrUnreadableOnlyReports) {
    supplicant();
    status("ASSOCIATING");
    // Stays 1 through both calls: a passing state such as ASSOCIATING (reported as 6) or a failed
    // query (-1) must not throw away an address that is already configured.
    st.ipConfigured = 1;
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{std::string("pipe: ") + kStatus, "out: wlanmgr unknow status=6\n"}), actions());
    fake.pipes[kStatus] = {{"", -1}};
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{std::string("pipe: ") + kStatus, "out: wlanmgr wifiConnectStatus failed\n",
                     "out: wlanmgr unknow status=-1\n"}),
              actions());
    EXPECT_EQ(1, st.ipConfigured);
}

TEST_F(LoopTest, StationStopsHostapdEveryCycle) {
    hostapd();
    wifiStationBranch(&st);
    EXPECT_EQ((Lines{"set WIFI_AP_STATUS=0"}), fake.effects({"set WIFI"}));
    // Index 0: the access point is stopped before the station does anything else in the cycle.
    EXPECT_EQ("out: wlanmgr wifiApDisable pid=300\n", actions().at(0));
}

TEST_F(LoopTest, ApBranch) {
    supplicant();
    wifiApBranch(&st);
    EXPECT_EQ((Lines{"set WIFI_AP_STATUS=1"}), fake.effects({"set WIFI"}));
    Lines a = actions();
    // The station is taken down first: network disabled, LED off, supplicant ended. The old
    // hostapd config is removed after that. Only these first six entries are compared, not the
    // writing of the new config.
    EXPECT_EQ((Lines{"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 0", "out: wlanmgr wifiDisable\n",
                     "out: wlanmgr setled 0\n", "sh: gpioctl setled 0 0",
                     "exec: wpa_cli -p /tmp/run/wpa_supplicant term", "sh: rm /etc/bsd_hostapd.conf"}),
              Lines(a.begin(), a.begin() + 6));

    // Anything that looks like hostapd counts as running: nothing more.
    fake.remove_process(kSupplicantPid);
    fake.add_process(400, {"vi", "/etc/hostapd.conf"});
    wifiApBranch(&st);
    EXPECT_TRUE(actions().empty());

    fake.remove_process(400);
    // The first call started hostapd, and the shell handler put it in the list. It has to go along
    // with the other process, or the branch would stop at "already running" and not look at the
    // adapter.
    fake.remove_process(kHostapdPid);
    adapter(false);
    wifiApBranch(&st);
    EXPECT_EQ((Lines{"out: wlanmgr reset wifiHaware devStatus=0\n", "out: wlanmgr wifiResetHaware\n", "pipe: lsusb"}),
              actions());
}

TEST_F(LoopTest, OffBranch) {
    gm_wifiEnable = 0;
    wifiOffBranch();
    EXPECT_EQ((Lines{"out: wlanmgr disable ap ok!gm_wifiApEnable=0\n", "out: wlanmgr disable wpa ok!gm_wifiEnable=0\n"}),
              actions());
    hostapd();
    supplicant();
    // With both running, the access point is taken down before the station. The first two and the
    // last six entries are compared; what the access point teardown does in between is left open.
    wifiOffBranch();
    Lines a = actions();
    EXPECT_EQ("out: wlanmgr disable ap_Pid=300!\n", a.at(0));
    EXPECT_EQ("out: wlanmgr wifiApDisable pid=300\n", a.at(1));
    Lines tail(a.end() - 6, a.end());
    EXPECT_EQ((Lines{"out: wlanmgr disable wpa_supplicantPid=100!\n",
                     "pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 0", "out: wlanmgr wifiDisable\n",
                     "out: wlanmgr setled 0\n", "sh: gpioctl setled 0 0",
                     "exec: wpa_cli -p /tmp/run/wpa_supplicant term"}),
              tail);
}

// Cycle lengths with nothing to do.
std::vector<long long> cycle_lengths(OsFake &fake, WifiLoopState *st, int cycles) {
    std::vector<long long> v;
    for (int i = 0; i < cycles; i++) {
        // now_ms is virtual time, moved on by the sleeps and waits of the cycle, so the lengths
        // are exact and the test does not really wait.
        long long start = fake.now_ms;
        wifiMainLoopCycle(st);
        v.push_back(fake.now_ms - start);
    }
    return v;
}

TEST_F(LoopTest, CycleTiming) {
    fake.settings["wifi_enable"] = "0";
    // The first twelve cycles last 10 s each. From the thirteenth on, six more periods of 10 s
    // follow the first sleep, which makes 70 s. The counter stops at 13 instead of growing, so it
    // still reads 13 after fifteen cycles.
    std::vector<long long> expect(12, 10000);
    expect.insert(expect.end(), 3, 70000);
    EXPECT_EQ(expect, cycle_lengths(fake, &st, 15));
    EXPECT_EQ(13, st.cycleCount);
    EXPECT_TRUE(fake.effects({"syslog: reset_update", "syslog: b reset"}).empty());
}

TEST_F(LoopTest, UpdateNoticedWithinTenSecondsOnceSettled) {
    fake.settings["wifi_enable"] = "1";
    cycle_lengths(fake, &st, 13);
    supplicant();
    fake.clear();
    // Set 25 s into a 70 s cycle: taken at the poll 30 s in.
    long long start = fake.now_ms;
    // The cycle sleeps 10 s and then looks every 10 s, at 20 s and at 30 s. The request set at 25
    // s is missed by the first look and taken by the second.
    fake.at(start + 25000, [this] { fake.settings["network_wifi_update"] = "1"; });
    wifiMainLoopCycle(&st);
    EXPECT_EQ(30000, fake.now_ms - start);
    EXPECT_EQ((Lines{"syslog: wlanmgr network_wifi_update=1\n", "syslog: reset_update == 0",
                     "syslog: b reset_update == 0"}),
              fake.effects({"syslog: wlanmgr network", "syslog: reset", "syslog: b reset"}));
    EXPECT_EQ(0, st.cycleCount);
    // The off branch tore the station down.
    EXPECT_EQ(1u, fake.effects({"out: wlanmgr disable wpa_supplicantPid=100!"}).size());
    EXPECT_EQ(1u, fake.effects({"exec: wpa_cli -p /tmp/run/wpa_supplicant term"}).size());
    // The next cycle builds it up again, fast cycles counted from 0.
    fake.remove_process(kSupplicantPid);
    fake.clear();
    EXPECT_EQ((std::vector<long long>{10000}), cycle_lengths(fake, &st, 1));
    EXPECT_EQ(1u, fake.effects({"sh: wpa_supplicant -Dnl80211"}).size());
    EXPECT_EQ(1, st.cycleCount);
}

// Settled, with a watch on the store: the six periods are one sleep on it,
// woken only by writes; the cycle keeps its length.
TEST_F(LoopTest, SettledCycleSleepsOnTheStore) {
    fake.settings["wifi_enable"] = "0";
    wlan.watch = true;
    cycle_lengths(fake, &st, 13);
    fake.clear();
    EXPECT_EQ((std::vector<long long>{70000}), cycle_lengths(fake, &st, 1));
    EXPECT_EQ((Lines{"sleep 10000", "store wait 60000: timeout"}), fake.effects({"sleep", "store wait"}));
    // Another key written 25 s in: a look at the request, then asleep to the same end.
    fake.clear();
    long long start = fake.now_ms;
    // The write comes 15 s into the 60 s wait. It is no update request, so the wait goes on for
    // the remaining 45 s: 10 + 15 + 45 is again 70 s.
    wlan.store_write_at(start + 25000, [this] { fake.settings["wifi_ssid"] = "Other"; });
    EXPECT_EQ((std::vector<long long>{70000}), cycle_lengths(fake, &st, 1));
    EXPECT_EQ((Lines{"sleep 10000", "store wait 60000: written", "store wait 45000: timeout"}),
              fake.effects({"sleep", "store wait"}));
    EXPECT_TRUE(fake.effects({"syslog: reset", "syslog: b reset"}).empty());
    EXPECT_EQ(13, st.cycleCount);
}

// A request written on the store is taken at the end of the period it came
// in, as the polls took it.
TEST_F(LoopTest, SettledUpdateOnTheStoreTakenAtThePeriodsEnd) {
    fake.settings["wifi_enable"] = "1";
    wlan.watch = true;
    cycle_lengths(fake, &st, 13);
    supplicant();
    fake.clear();
    long long start = fake.now_ms;
    // The write wakes the wait at 25 s, but the request is acted on only at the end of the running
    // 10 s period: a sleep of 5 s follows and the cycle ends at 30 s, just as with polling.
    wlan.store_write_at(start + 25000, [this] { fake.settings["network_wifi_update"] = "1"; });
    wifiMainLoopCycle(&st);
    EXPECT_EQ(30000, fake.now_ms - start);
    Lines waits = fake.effects({"sleep", "store wait"});
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ((Lines{"sleep 10000", "store wait 60000: written", "sleep 5000"}), Lines(waits.begin(), waits.begin() + 3));
    EXPECT_EQ((Lines{"syslog: wlanmgr network_wifi_update=1\n", "syslog: reset_update == 0",
                     "syslog: b reset_update == 0"}),
              fake.effects({"syslog: wlanmgr network", "syslog: reset", "syslog: b reset"}));
    EXPECT_EQ(0, st.cycleCount);
    // The request is taken back once handled; if it stayed at "1", the next cycle would go to the
    // off branch again.
    EXPECT_EQ("0", fake.settings["network_wifi_update"]);
}

TEST_F(LoopTest, UpdateAtTheStartOfASettledCycle) {
    fake.settings["wifi_enable"] = "0";
    cycle_lengths(fake, &st, 13);
    fake.clear();
    // Already set when the cycle starts, so it is found right after the first sleep and the six
    // further periods are left out: 10 s instead of 70 s.
    fake.settings["network_wifi_update"] = "1";
    EXPECT_EQ((std::vector<long long>{10000}), cycle_lengths(fake, &st, 1));
    EXPECT_EQ((Lines{"syslog: reset_update == 0", "syslog: b reset_update == 0"}),
              fake.effects({"syslog: reset", "syslog: b reset"}));
}

TEST_F(LoopTest, UpdateInTheFirstCycles) {
    fake.settings["wifi_enable"] = "0";
    cycle_lengths(fake, &st, 3);
    fake.settings["network_wifi_update"] = "1";
    fake.clear();
    EXPECT_EQ((std::vector<long long>{10000}), cycle_lengths(fake, &st, 1));
    // Before the loop has settled there is no waiting part to break off, so only the second of the
    // two messages appears. The counter goes from 3 back to 0 all the same.
    EXPECT_EQ((Lines{"syslog: b reset_update == 0"}), fake.effects({"syslog: reset", "syslog: b reset"}));
    EXPECT_EQ(0, st.cycleCount);
}

TEST_F(LoopTest, LowPowerHoldsTheWholeCycle) {
    fake.settings["low_power_mode"] = "1";
    fake.at(60000, [this] { fake.settings["low_power_mode"] = "0"; });
    wifiMainLoopCycle(&st);
    Lines expect = {"sleep 10000"};
    // The first sleep ends at 10 s, and ten more of 5 s reach 60 s, when the mode is switched off.
    // Only then does the cycle go on and publish the address.
    expect.insert(expect.end(), 10, "sleep 5000");
    expect.push_back("syslog: MAC: 00:e0:4c:81:92:a3\n");
    expect.push_back("set wireless_mac=00:e0:4c:81:92:a3");
    Lines got = fake.effects({"sleep", "syslog: MAC", "set wireless_mac"});
    EXPECT_EQ(expect, Lines(got.begin(), got.begin() + 13));
}

TEST_F(LoopTest, UnplugWhileConnectedThenReplug) {
    supplicant();
    dhcp();
    status("COMPLETED");
    wifiMainLoopCycle(&st);
    EXPECT_EQ(1, st.ipConfigured);
    adapter(false);
    // In the first cycle without the adapter the supplicant still runs and is told to end. The
    // fake keeps it listed, so it is removed by hand before the next step.
    wifiMainLoopCycle(&st);
    EXPECT_EQ(1u, fake.effects({"out: wlanmgr  device no exist reset wpa_supplicant"}).size());
    fake.remove_process(kSupplicantPid);
    fake.clear();
    // With adapter and supplicant both gone, every cycle tries the hardware reset again: two
    // cycles, two lsusb calls.
    wifiMainLoopCycle(&st);
    wifiMainLoopCycle(&st);
    EXPECT_EQ(2u, fake.effects({"pipe: lsusb"}).size());
    adapter(true);
    fake.clear();
    wifiMainLoopCycle(&st);
    EXPECT_EQ(1u, fake.effects({"sh: wpa_supplicant -Dnl80211"}).size());
    // Still 0 after the supplicant was started again, so the next COMPLETED will set up the
    // address afresh.
    EXPECT_EQ(0, st.ipConfigured);
}

// The relay runs "wpa_cli -p /tmp/run/wpa_supplicant ...": that is no supplicant.
TEST_F(LoopTest, RelaysWpaCliIsNotTakenForTheSupplicant) {
    fake.add_process(50, {"wpa_cli", "-p", "/tmp/run/wpa_supplicant", "-i", "wlan0", "status"});
    // This name decides: the arguments contain "wpa_supplicant" in the socket path, so a search of
    // the command line alone would take this process for the supplicant.
    fake.files["/proc/50/comm"] = "wpa_cli\n";
    wifiStationBranch(&st);
    EXPECT_EQ(1u, fake.effects({"sh: wpa_supplicant -Dnl80211"}).size());
    // Without a running supplicant there is nobody to ask, so the branch starts one and sends no
    // wpa_cli command.
    EXPECT_TRUE(fake.effects({"pipe: wpa_cli"}).empty());
    fake.clear();
    wifiOffBranch();
    EXPECT_EQ((Lines{"out: wlanmgr disable wpa ok!gm_wifiEnable=0\n"}),
              fake.effects({"out: wlanmgr disable wpa"}));
}

}  // namespace
