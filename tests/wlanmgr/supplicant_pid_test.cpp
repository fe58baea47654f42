// Which wpa_supplicant is the device's own: by process name, root's, of
// wlanmgr's pid namespace. A user's look-alike or the peer station's
// supplicant in a namespace of its own is never stopped nor waited for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_loop.h"
#include "os_fake.h"
#include "station.h"
#include "wlan_os_fake.h"

namespace {

using Lines = std::vector<std::string>;

const char *const kPeerNs = "pid:[4026532999]";

struct SupplicantPid : ::testing::Test {
    OsFake fake;
    FakeWlanOs wlan{fake};
    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        fake.dirs["/proc"] = {".", "..", "self"};
        fake.files["/proc/net/dev"] = "  eth0: 1\n wlan0: 2\n";
        fake.files["/proc/net/dev_mcast"] = "2    wlan0           1     0     333300000001\n";
    }
    void supplicant(int pid, uid_t uid = 0, const char *ns = OsFake::kFakePidNs) {
        fake.add_process(pid, {"wpa_supplicant", "-Dnl80211", "-i", "wlan0"}, uid, ns);
        fake.files["/proc/" + std::to_string(pid) + "/comm"] = "wpa_supplicant\n";
    }
};

TEST_F(SupplicantPid, OnlyRootsOfOurNamespaceCount) {
    supplicant(20, 65534);      // a user's renamed sleep
    supplicant(21, 0, kPeerNs);  // the peer station's
    EXPECT_EQ(0, wifiSupplicantPid());
    EXPECT_EQ((Lines{"syslog: get_pid pidName:wpa_supplicant", "syslog: get_pid foundpid:0"}),
              fake.take({"syslog: get_pid"}));
    supplicant(300);
    EXPECT_EQ(300, wifiSupplicantPid());
}

// Access-point mode while the peer station runs its supplicant: the device
// has none of its own, so nothing is disabled or ended, cycle after cycle.
TEST_F(SupplicantPid, PeersSupplicantLeftAloneInAccessPointMode) {
    supplicant(21, 0, kPeerNs);
    fake.add_process(30, {"hostapd", "/etc/bsd_hostapd.conf"});
    WifiLoopState st = {0, 0, 0, 1, 0};
    for (int cycle = 0; cycle < 3; cycle++) {
        SCOPED_TRACE(cycle);
        wifiApBranch(&st);
        Lines acts = fake.take({"exec:", "pipe: wpa_cli", "sh:", "kill"});
        EXPECT_EQ(Lines{}, acts);
    }
}

}  // namespace
