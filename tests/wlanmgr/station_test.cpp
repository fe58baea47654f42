// Station mode: supplicant state, scans, the connect procedure and the file it
// writes, the station address and turning the station side off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_fake.h"
#include "station.h"

namespace {

using Lines = std::vector<std::string>;

const char *const kScan = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan_r";
const char *const kStatus = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status";
const char *const kReconf = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconfigure";
const char *const kHeader = "bssid / frequency / signal level / flags / ssid\n";
const char *const kPsk = "1f3e5b7a9c0d2e4f6a8b0c1d3e5f7a9b0c2d4e6f8a0b1c3d5e7f9a0b2c4d6e8f";

std::string node(const std::string &ssid, const std::string &flags, int level = -50) {
    return "00:11:22:33:44:55\t2437\t" + std::to_string(level) + "\t" + flags + "\t" + ssid + "\n";
}

struct StationTest : ::testing::Test {
    OsFake fake;
    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        fake.dirs["/proc"] = {".", ".."};
        gm_emptyScanCount = 0;
        wifiClearDevList();
        // wpa_passphrase accepts 8 to 63 characters, as the real one does.
        fake.pipe_handler = [](const std::string &cmd) {
            PipeReply r;
            if (cmd.rfind("wpa_passphrase ", 0) != 0) return r;
            std::string pass = cmd.substr(cmd.rfind(' ') + 1);
            if (pass.size() < 8 || cmd.back() == ' ') {
                r.output = "Passphrase must be 8..63 characters\n";
                r.status = 256;
                return r;
            }
            r.output = std::string("network={\n\tssid=\"x\"\n\t#psk=\"") + pass + "\"\n\tpsk=" + kPsk +
                       "\n}\n";
            return r;
        };
    }
    void scan(const std::string &nodes) { fake.pipes[kScan] = {{std::string(kHeader) + nodes, 0}}; }
    std::string conf() { return fake.files["/tmp/wpa_supplicant.conf"]; }
};

TEST_F(StationTest, ConnectStatusCodes) {
    const struct {
        std::string output;
        int code;
    } cases[] = {
        {"bssid=x\nwpa_state=DISCONNECTED\n", 0},
        {"wpa_state=SCANNING\n", 1},
        {"ssid=COMPLETED\nwpa_state=COMPLETED\nip_address=1.2.3.4\n", 2},
        {"wpa_state=INACTIVE\n", 4},
        {"wpa_state=ASSOCIATING\n", 6},
        {"wpa_state=4WAY_HANDSHAKE\n", 5},
        {"Failed to connect to non-global ctrl_ifname: wlan0\n", 5},
        {"", 5},
        // Only the first wpa_state line counts.
        {"wpa_state=SCANNING\nwpa_state=COMPLETED\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        fake.pipes[kStatus] = {{c.output, 0}};
        EXPECT_EQ(c.code, wifiConnectStatus());
    }
    fake.clear();
    fake.pipes[kStatus] = {{"", -1}};
    EXPECT_EQ(-1, wifiConnectStatus());
    EXPECT_EQ((Lines{"out: wlanmgr wifiConnectStatus failed\n"}), fake.effects({"out:"}));
}

TEST_F(StationTest, ScanPublishesLevelAndFailsWithoutTool) {
    scan(node("a", "[ESS]", -61) + node("b", "[ESS]", -42));
    ASSERT_EQ(0, wifiScan(&gm_devList));
    EXPECT_EQ(2, gm_devList.num);
    EXPECT_EQ("-42", fake.settings["wifi_scan_max_sig_level"]);
    EXPECT_EQ(-1, wifiScan(nullptr));

    fake.pipes[kScan] = {{"", -1}};
    EXPECT_EQ(-1, wifiScan(&gm_devList));
}

TEST_F(StationTest, ConnectWritesExactFilePerSecurity) {
    const struct {
        const char *name;
        std::string flags;
        std::string passwd;
        std::string file;
    } cases[] = {
        {"wpa2", "[WPA2-PSK-CCMP][ESS]", "password123",
         std::string("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nproto=WPA RSN\n"
                     "key_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\npsk=") +
             kPsk + "\n}\n"},
        {"mixed wpa/wpa2", "[WPA-PSK-TKIP+CCMP][WPA2-PSK-TKIP+CCMP][ESS]", "password123",
         std::string("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nproto=WPA\n"
                     "key_mgmt=WPA-PSK\npairwise=TKIP CCMP\ngroup=TKIP CCMP\npsk=") +
             kPsk + "\n}\n"},
        {"eap", "[WPA2-EAP-CCMP][ESS]", "password123",
         "ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nkey_mgmt=NONE\n}\n"},
        {"open with usable passphrase", "[ESS]", "password123",
         std::string("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nkey_mgmt=NONE\npsk=") +
             kPsk + "\n}\n"},
        {"rejected passphrase", "[WPA2-PSK-CCMP][ESS]", "short",
         "ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nproto=WPA RSN\n"
         "key_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n}\n"},
        {"open, no passphrase", "[ESS]", "",
         "ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nkey_mgmt=NONE\n}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.settings["wifi_ssid"] = "Home";
        fake.settings["wifi_passwd"] = c.passwd;
        scan(node("Other", "[ESS]") + node("Home", c.flags) + node("Home", "[ESS]"));
        fake.files.erase("/tmp/wpa_supplicant.conf");
        EXPECT_EQ(0, wifiDoConnect());
        EXPECT_EQ(c.file, conf());
        EXPECT_EQ(0600u, fake.file_modes["/tmp/wpa_supplicant.conf"]);
        EXPECT_STREQ("Home", gm_curNodeConfig.ssid);
        EXPECT_EQ("3", fake.settings["wifi_scan_num"]);
    }
}

TEST_F(StationTest, ConnectOrderOfEffects) {
    fake.settings["wifi_ssid"] = "Home";
    fake.settings["wifi_passwd"] = "password123";
    scan(node("Other", "[ESS]") + node("Home", "[WPA2-PSK-CCMP][ESS]"));
    fake.clear();
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_EQ((Lines{
                  std::string("pipe: ") + kScan,
                  "set wifi_scan_max_sig_level=-50",
                  "set wifi_scan_num=2",
                  "out: wlanmgr try match ssid = --Home-- \n",
                  "out: wlanmgr gm_devList.dev_node[0].ssid = Other \n",
                  "out: wlanmgr gm_devList.dev_node[1].ssid = Home \n",
                  "pipe: wpa_passphrase Home password123",
                  "out: wlanmgr ssid=Home,found i=1\n",
                  "mktemp /tmp/wpa_supplicant.conf.000000",
                  "write /tmp/wpa_supplicant.conf.000000",
                  "mv /tmp/wpa_supplicant.conf.000000 /tmp/wpa_supplicant.conf",
                  "out: wlanmgr wifiSaveCurNodeConfig======\n",
                  "out: wlanmgr wifiReconfigure=====\n",
                  std::string("pipe: ") + kReconf,
              }),
              fake.take());
    // The passphrase itself never appears in a message.
    for (const auto &l : fake.log) EXPECT_EQ(std::string::npos, l.find("password123"));
}

TEST_F(StationTest, NotFoundLeavesFileAlone) {
    fake.settings["wifi_ssid"] = "home";  // SSIDs compare exactly, case included
    fake.files["/tmp/wpa_supplicant.conf"] = "template\n";
    scan(node("Home", "[ESS]"));
    fake.clear();
    EXPECT_EQ(-1, wifiDoConnect());
    EXPECT_EQ("template\n", conf());
    EXPECT_EQ((Lines{"out: wlanmgr try match ssid = --home-- \n",
                     "out: wlanmgr gm_devList.dev_node[0].ssid = Home \n",
                     "out: wlanmgr not node found i=1\n"}),
              fake.effects({"out:"}));
    EXPECT_TRUE(fake.effects({"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconf"}).empty());
}

TEST_F(StationTest, HiddenNetworkNeverMatches) {
    scan(node("", "[ESS]"));
    fake.settings["wifi_ssid"] = "";
    EXPECT_EQ(-1, wifiDoConnect());
    EXPECT_EQ((Lines{"out: wlanmgr empty ssid = ---- \n"}), fake.effects({"out:"}));
    fake.settings["wifi_ssid"] = "Hidden";
    EXPECT_EQ(-1, wifiDoConnect());
}

TEST_F(StationTest, EmptyScansCountedAndResetByAnyNetwork) {
    fake.settings["wifi_ssid"] = "Home";
    scan("");
    wifiDoConnect();
    wifiDoConnect();
    EXPECT_EQ(2, gm_emptyScanCount);
    EXPECT_EQ("0", fake.settings["wifi_scan_num"]);
    EXPECT_EQ("-99", fake.settings["wifi_scan_max_sig_level"]);
    scan(node("Other", "[ESS]"));
    wifiDoConnect();
    EXPECT_EQ(0, gm_emptyScanCount);
    // The scan tool that cannot start counts as an empty scan.
    fake.pipes[kScan] = {{"", -1}};
    wifiDoConnect();
    EXPECT_EQ(1, gm_emptyScanCount);
}

TEST_F(StationTest, DefaultSsid) {
    scan(node("Bluecrest-test", "[ESS]"));
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_STREQ("Bluecrest-test", gm_curNodeConfig.ssid);
}

// Names the supplicant would not read back unchanged in quotes go in hex.
TEST_F(StationTest, SsidThatCannotBeQuotedIsWrittenInHex) {
    const struct {
        const char *name;
        std::string scanned;  // as wpa_cli prints it
        std::string ssid;     // as configured
        std::string line;
    } cases[] = {
        {"quote", "say \"hi\"", "say \"hi\"", "ssid=7361792022686922"},
        {"backslash", "a\\b", "a\\b", "ssid=615c62"},
        {"line break", "a\\x0ab", "a\nb", "ssid=610a62"},
        {"utf-8 stays quoted", "caf\\xc3\\xa9", "caf\xc3\xa9", "ssid=\"caf\xc3\xa9\""},
        {"blank stays quoted", "My Net", "My Net", "ssid=\"My Net\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.settings["wifi_ssid"] = c.ssid;
        fake.settings["wifi_passwd"] = "";
        scan(node(c.scanned, "[ESS]"));
        ASSERT_EQ(0, wifiDoConnect());
        EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\n" + c.line + "\nkey_mgmt=NONE\n}\n",
                  conf());
    }
}

TEST_F(StationTest, PassphraseWithLineBreakIsRefused) {
    fake.settings["wifi_ssid"] = "Home";
    fake.settings["wifi_passwd"] = "aaaaaaaa\npsk=evil";
    fake.files["/tmp/wpa_supplicant.conf"] = "template\n";
    scan(node("Home", "[WPA2-PSK-CCMP][ESS]"));
    fake.clear();
    EXPECT_EQ(-1, wifiDoConnect());
    EXPECT_EQ("template\n", conf());
    EXPECT_TRUE(fake.effects({"pipe: wpa_passphrase", "mv ", "write "}).empty());
    EXPECT_EQ((Lines{"out: wlanmgr wifi_passwd holds a line break: no network written\n"}),
              fake.effects({"out:"}));
    for (const auto &l : fake.log) EXPECT_EQ(std::string::npos, l.find("evil"));
}

TEST_F(StationTest, ConfFileNeverWrittenThroughALink) {
    fake.settings["wifi_ssid"] = "Home";
    fake.symlinks.insert("/tmp/wpa_supplicant.conf");
    scan(node("Home", "[ESS]"));
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_EQ(0u, fake.symlinks.count("/tmp/wpa_supplicant.conf"));
    EXPECT_EQ(0600u, fake.file_modes["/tmp/wpa_supplicant.conf"]);
}

TEST_F(StationTest, GetPsk) {
    char out[128] = "unchanged";
    EXPECT_EQ(-1, wifiGetPsk(nullptr, "password123", out, sizeof out));
    EXPECT_EQ(-1, wifiGetPsk("Home", "short", out, sizeof out));
    EXPECT_STREQ("unchanged", out);
    EXPECT_EQ(0, wifiGetPsk("Home", "password123", out, sizeof out));
    EXPECT_STREQ(kPsk, out);
    // Arguments stay arguments: a value with blanks or quotes reaches the tool as one.
    EXPECT_EQ((Lines{"pipe: wpa_passphrase Home short", "pipe: wpa_passphrase Home password123"}),
              fake.effects({"pipe:"}));
}

TEST_F(StationTest, GetPskTakesTheKeyLineNotAnSsidHoldingPskEquals) {
    // As the tool prints it: the SSID is echoed on the line before the key.
    fake.pipes["wpa_passphrase my psk=net password123"] = {
        {std::string("network={\n\tssid=\"my psk=net\"\n\t#psk=\"password123\"\n\tpsk=") + kPsk + "\n}\n", 0}};
    char out[128] = "";
    EXPECT_EQ(0, wifiGetPsk("my psk=net", "password123", out, sizeof out));
    EXPECT_STREQ(kPsk, out);
}

TEST_F(StationTest, SetAddressDhcp) {
    // Not running: started in the foreground.
    wifiSetAddress();
    EXPECT_EQ((Lines{"out: wlanmgr start dhcpc_pid =0 \n", "sh: udhcpc -i wlan0"}),
              fake.take({"out:", "sh:", "kill"}));
    // Running: release, 20 ms, renew.
    fake.add_process(300, {"udhcpc", "-i", "wlan0"});
    wifiSetAddress();
    EXPECT_EQ((Lines{"kill 300 SIGUSR2", "sleep 20", "kill 300 SIGUSR1"}),
              fake.take({"kill", "sleep", "sh:"}));
}

TEST_F(StationTest, SetAddressStatic) {
    fake.settings["wifi_connect_type"] = "3";
    fake.settings["wifi_static_ip"] = "10.1.2.3";
    fake.settings["cur_net_policy"] = "0";
    wifiSetAddress();
    EXPECT_EQ((Lines{"exec: ifconfig wlan0 10.1.2.3 netmask 255.255.255.0"}), fake.take({"exec:", "sh:"}));
    fake.settings["cur_net_policy"] = "1";
    wifiSetAddress();
    EXPECT_EQ((Lines{"exec: ifconfig wlan0 10.1.2.3 netmask 255.255.255.0",
                     "exec: route add default gw 192.168.0.1 dev wlan0"}),
              fake.take({"exec:", "sh:"}));
    fake.settings["wifi_connect_type"] = "0";
    fake.settings["wifi_static_gw"] = "10.1.2.1; reboot";
    wifiSetAddress();
    EXPECT_EQ("exec: route add default gw 10.1.2.1; reboot dev wlan0", fake.take({"exec:"}).at(1));
}

TEST_F(StationTest, DisableStartTerm) {
    fake.add_process(300, {"udhcpc", "-i", "wlan0"});
    wifiDisable();
    EXPECT_EQ((Lines{"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 0", "kill 300 SIGUSR2",
                     "sleep 20", "kill 300 SIGTERM", "out: wlanmgr wifiDisable\n", "out: wlanmgr setled 0\n",
                     "sh: gpioctl setled 0 0"}),
              fake.take({"pipe:", "kill", "sleep", "out:", "sh:"}));
    wifiEnable();
    wifiStartSupplicant();
    wifiTermSupplicant();
    EXPECT_EQ((Lines{"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 enable 0",
                     "sh: cp /etc/wpa_supplicant.conf /tmp/",
                     "sh: wpa_supplicant -Dnl80211 -i wlan0 -c/tmp/wpa_supplicant.conf &",
                     "sh: wpa_cli -p /tmp/run/wpa_supplicant term"}),
              fake.take({"pipe:", "sh:"}));
    fake.pipes["wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 3"] = {{"", -1}};
    EXPECT_EQ(-1, wifiNetworkDisable(3));
    EXPECT_EQ(0, wifiNetworkEnable(3));
}

}  // namespace
