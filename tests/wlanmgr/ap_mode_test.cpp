// Access-point mode: the name=value editor, the hostapd and dnsmasq files, and
// stopping the access point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap_mode.h"
#include "conf_editor.h"
#include "os_fake.h"

namespace {

using Lines = std::vector<std::string>;

const char *const kHostapd = "/etc/bsd_hostapd.conf";
const char *const kDnsmasq = "/etc/dnsmasq.d/wifiap.conf";

// The shell handler acts out the two commands whose results the code under test depends on:
// removing a file and starting hostapd. Other command lines are recorded and succeed without
// changing anything.
struct ApTest : ::testing::Test {
    OsFake fake;
    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        // The process table starts empty, so hostapd counts as running only once the shell handler
        // or a test adds it.
        fake.dirs["/proc"] = {".", ".."};
        // The remembered refusal is reached through an accessor and outlives the fixture. Left in
        // place, it could silence the message a later test expects.
        ap_mode_state().refused.clear();
        // "rm PATH" run by the shell removes the file, as on the device; hostapd
        // keeps running when it takes its file.
        fake.shell_handler = [this](const std::string &cmd) {
            // rfind() with position 0 is a prefix test, and substr(3) drops "rm " to leave the
            // path. Without this the old hostapd file would survive a start and its lines would
            // stay in the new one.
            if (cmd.rfind("rm ", 0) == 0) fake.files.erase(cmd.substr(3));
            // The whole command line must match, including the " &"; a start written differently
            // would leave the process table without hostapd.
            if (cmd == "hostapd /etc/bsd_hostapd.conf &" && hostapd_takes_file)
                fake.add_process(77, {"hostapd", "/etc/bsd_hostapd.conf"});
            // 0 is returned even when hostapd refuses its file, so the shell status cannot tell
            // the two outcomes apart.
            return 0;
        };
    }
    // A test sets this to false to have hostapd end at once, leaving no process behind.
    bool hostapd_takes_file = true;
};

// The result is the number of lines written, 1 for the line that starts the new file. The message
// ends in two line breaks because the logged line carries its own.
TEST_F(ApTest, EditorCreatesMissingFile) {
    EXPECT_EQ(1, set_value_by_name("/etc/x.conf", "ssid", "Net", "="));
    EXPECT_EQ("ssid=Net\n", fake.files["/etc/x.conf"]);
    EXPECT_EQ(0600u, fake.file_modes["/etc/x.conf"]);
    EXPECT_EQ((Lines{"out: wlanmgr set_value_by_name path /etc/x.conf don't exist,add_new_value\n",
                     "out: wlanmgr add_new_value newStringLine: ssid=Net\n\n"}),
              fake.effects({"out:"}));
}

// The whole name up to the separator must match at the start of the line, so "ssidx=c" and "#
// ssid=d" are kept. Both "ssid" lines are replaced, hence the result 2.
TEST_F(ApTest, EditorReplacesEveryMatchingLine) {
    fake.files["/etc/x.conf"] = "ssid=a\nchannel=6\nssid=b\nssidx=c\n# ssid=d\n";
    fake.clear();
    EXPECT_EQ(2, set_value_by_name("/etc/x.conf", "ssid", "New", "="));
    EXPECT_EQ("ssid=New\nchannel=6\nssid=New\nssidx=c\n# ssid=d\n", fake.files["/etc/x.conf"]);
    // The new content is written to a scratch file beside the original and then renamed over it,
    // so a reader finds either the old file or the complete new one. The message speaks of a
    // command, but there is no "sh:" line: the move is a rename() call.
    EXPECT_EQ((Lines{"mktemp /etc/x.conf.000000", "out: wlanmgr newStringLine:ssid=New\n \n",
                     "out: wlanmgr newStringLine:ssid=New\n \n", "write /etc/x.conf.000000",
                     "out: wlanmgr cmd string:mv /etc/x.conf.000000 /etc/x.conf\n",
                     "mv /etc/x.conf.000000 /etc/x.conf"}),
              fake.take());
    // The test gave the original no mode; 0600 comes with the scratch file that replaced it.
    EXPECT_EQ(0600u, fake.file_modes["/etc/x.conf"]);
}

// Whether a line matches is known only after the copy is made. With no match the copy is removed
// and the line appended to the original, which is not rewritten.
TEST_F(ApTest, EditorAppendsWhenNothingMatches) {
    fake.files["/etc/x.conf"] = "ssid=a\n";
    fake.clear();
    EXPECT_EQ(1, set_value_by_name("/etc/x.conf", "channel", "6", "="));
    EXPECT_EQ("ssid=a\nchannel=6\n", fake.files["/etc/x.conf"]);
    // The scratch copy is not left behind.
    EXPECT_EQ(0u, fake.files.count("/etc/x.conf.000000"));
    EXPECT_EQ((Lines{"mktemp /etc/x.conf.000000", "write /etc/x.conf.000000", "rm /etc/x.conf.000000",
                     "append /etc/x.conf"}),
              fake.effects({"mktemp", "write", "rm", "append", "mv"}));
}

TEST_F(ApTest, EditorFailures) {
    EXPECT_EQ(0, set_value_by_name(nullptr, "a", "b", "="));
    EXPECT_EQ(0, set_value_by_name("/etc/x.conf", nullptr, "b", "="));
    EXPECT_EQ(0, set_value_by_name("/etc/x.conf", "a", nullptr, "="));
    EXPECT_EQ(0, add_new_value("/etc/x.conf", nullptr, "b", "="));
    // A null argument is turned down before any effect, so not even a message is logged.
    EXPECT_TRUE(fake.log.empty());

    fake.files["/etc/ro.conf"] = "a=1\n";
    // The file exists but cannot be opened. Editing fails at the read and adding at the append,
    // each with its own message, and both return 0.
    fake.unreadable.insert("/etc/ro.conf");
    EXPECT_EQ(0, set_value_by_name("/etc/ro.conf", "a", "2", "="));
    EXPECT_EQ(0, add_new_value("/etc/ro.conf", "a", "2", "="));
    EXPECT_EQ((Lines{"out: wlanmgr Open source file: /etc/ro.conf failed\n",
                     "out: wlanmgr WriteOpen source file: /etc/ro.conf failed\n"}),
              fake.take({"out:"}));
}

TEST_F(ApTest, EditorMasksPassphraseAndKeepsLineEnd) {
    fake.files["/etc/x.conf"] = "wpa_passphrase=old\n";
    set_value_by_name("/etc/x.conf", "wpa_passphrase", "s3cret-pass", "=");
    add_new_value("/etc/y.conf", "wpa_passphrase", "s3cret-pass", "=");
    // The search covers the whole transcript, not just the "out:" lines. Writes are logged by path
    // alone, so the real passphrase is looked for in the file instead.
    for (const auto &l : fake.log) EXPECT_EQ(std::string::npos, l.find("s3cret")) << l;
    EXPECT_EQ("wpa_passphrase=s3cret-pass\n", fake.files["/etc/x.conf"]);
    // A line longer than 127 characters is cut, its line end kept.
    add_new_value("/etc/z.conf", "ssid", std::string(200, 'v').c_str(), "=");
    // "ssid=" takes 5 characters, the value is cut to 121 and the line end is 1 more: 127 in all.
    EXPECT_EQ("ssid=" + std::string(121, 'v') + "\n", fake.files["/etc/z.conf"]);
}

// Files are compared as whole text, so the order of the lines counts too. The ssid line is passed
// in complete because its name varies between "ssid" and "ssid2".
std::string hostapd_file(const std::string &ssid_line, const std::string &pass,
                         const std::string &channel) {
    return "interface=wlan0\n" + ssid_line + "\nwpa=2\nhw_mode=g\nwpa_passphrase=" + pass +
           "\nwpa_key_mgmt=WPA-PSK\nrsn_pairwise=TKIP CCMP\nchannel=" + channel + "\n";
}

// Channels 12, 13 and 14 are written as 11, and an unset channel defaults to 12, so it ends as 11
// too. "6\nwpa=0" is cut at the line break to 6. A name with a line break is written byte by byte
// in hex: "a", line break, "wpa=0" gives 61 0a 77 70 61 3d 30. Names of other settings inside a
// value must not disturb the lines of those settings.
TEST_F(ApTest, HostapdFileContents) {
    const struct {
        const char *name;
        const char *ssid, *pass, *channel;  // null: unset
        std::string file;
    } cases[] = {
        {"defaults: channel 12 becomes 11", nullptr, "password", nullptr,
         hostapd_file("ssid=Bluecrest-test", "password", "11")},
        {"channel 6 stays", "Net", "password123", "6", hostapd_file("ssid=Net", "password123", "6")},
        {"channel 13", "Net", "password", "13", hostapd_file("ssid=Net", "password", "11")},
        {"channel 14", "Net", "password", "14", hostapd_file("ssid=Net", "password", "11")},
        {"channel text kept", "Net", "password", "auto", hostapd_file("ssid=Net", "password", "auto")},
        {"ssid holding other names", "wpa channel=1", "ssid=xyz", "1",
         hostapd_file("ssid=wpa channel=1", "ssid=xyz", "1")},
        {"ssid with a line break in hex", "a\nwpa=0", "password123", "6",
         hostapd_file("ssid2=610a7770613d30", "password123", "6")},
        {"channel with a line break", "Net", "password", "6\nwpa=0", hostapd_file("ssid=Net", "password", "6")},
        {"quotes, backslash, hash, utf-8", "\"caf\xc3\xa9\" #1 \\", "p\"a#s s\\w", "6",
         hostapd_file("ssid=\"caf\xc3\xa9\" #1 \\", "p\"a#s s\\w", "6")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Null stands for unset, which differs from empty: an unset name gets the default, an
        // empty one is refused.
        fake.settings.erase("wifi_ssid");
        fake.settings.erase("wifi_passwd");
        fake.settings.erase("wifiApChannel");
        if (c.ssid) fake.settings["wifi_ssid"] = c.ssid;
        if (c.pass) fake.settings["wifi_passwd"] = c.pass;
        if (c.channel) fake.settings["wifiApChannel"] = c.channel;
        // The editor keeps lines it does not know, so "stale=1" disappears only if the start
        // removes the old file first.
        fake.files[kHostapd] = "stale=1\n";
        wifiApStart();
        EXPECT_EQ(c.file, fake.files[kHostapd]);
        EXPECT_EQ(0600u, fake.file_modes[kHostapd]);
    }
}

// hostapd's file is rebuilt before hostapd starts, and dnsmasq's file is written before dnsmasq
// restarts. systemd-resolved is stopped ahead of that restart because both serve DNS on port 53.
// The status comes last, once everything else is in place. The message shows the configured
// channel 12, although the file gets 11.
TEST_F(ApTest, StartSequence) {
    fake.settings["wifi_ssid"] = "Net";
    fake.settings["wifi_passwd"] = "password123";
    wifiApStart();
    EXPECT_EQ((Lines{"sh: rm /etc/bsd_hostapd.conf",
                     "sleep 5000",
                     "out: wlanmgr try start hostapd \n ssid=Net,key=********,channel=12\n",
                     "sh: hostapd /etc/bsd_hostapd.conf &",
                     "sh: rm /etc/dnsmasq.d/wifiap.conf",
                     "write /etc/dnsmasq.d/wifiap.conf",
                     "sleep 1000",
                     "out: wlanmgr start ifconfig cmd=ifconfig wlan0 192.168.0.3\n",
                     "exec: ifconfig wlan0 192.168.0.3",
                     "sh: systemctl stop systemd-resolved",
                     "sleep 1000",
                     "out: wlanmgr start udhcpd for ap\n",
                     "sh: systemctl restart dnsmasq",
                     "set WIFI_AP_STATUS=1"}),
              fake.effects({"sh:", "sleep", "out: wlanmgr try", "out: wlanmgr start", "exec:",
                            "write /etc/dnsmasq", "set"}));
    // This also covers the lines the filter above left out, such as those of the editor.
    for (const auto &l : fake.log) EXPECT_EQ(std::string::npos, l.find("password123")) << l;
    EXPECT_EQ(
        "interface=wlan0\nlisten-address=192.168.0.3\ndhcp-range=192.168.0.10,192.168.0.254,24h\n"
        "dhcp-option=option:router,0.0.0.0\ndhcp-option=option:dns-server,114.114.114.114,8.8.8.8\n"
        "dhcp-option=option:netmask,255.255.255.0\n",
        fake.files[kDnsmasq]);
}

TEST_F(ApTest, DnsmasqAddressesOnlyWhenDottedQuad) {
    fake.settings["wifi_static_gw"] = "10.9.0.1";
    fake.settings["WIFI_AP_IP_START"] = "10.9.0.50\ndhcp-range=1.1.1.1";
    fake.settings["WIFI_AP_IP_END"] = "10.9.0.60";
    wifiApNetStart();
    EXPECT_EQ(
        "interface=wlan0\nlisten-address=10.9.0.1\ndhcp-range=192.168.0.10,10.9.0.60,24h\n"
        "dhcp-option=option:router,0.0.0.0\ndhcp-option=option:dns-server,114.114.114.114,8.8.8.8\n"
        "dhcp-option=option:netmask,255.255.255.0\n",
        fake.files[kDnsmasq]);
    fake.settings["wifi_static_gw"] = "lan";
    wifiApNetStart();
    EXPECT_NE(std::string::npos, fake.files[kDnsmasq].find("listen-address=192.168.0.3\n"));
    // The transcript still holds the first call's ifconfig line, so the last one is taken. The
    // fallback must reach the interface as well as the file, or dnsmasq would listen on an address
    // wlan0 does not have.
    EXPECT_EQ("exec: ifconfig wlan0 192.168.0.3", fake.effects({"exec:"}).back());
}

TEST_F(ApTest, DnsmasqFileThatCannotBeCreatedIsSkipped) {
    // wifiApNetStart() does not start hostapd itself, and the status becomes "1" only with hostapd
    // running, so the process is added by hand.
    fake.add_process(77, {"hostapd", "/etc/bsd_hostapd.conf"});
    fake.unreadable.insert(kDnsmasq);
    wifiApNetStart();
    EXPECT_EQ("set WIFI_AP_STATUS=1", fake.effects({"set"}).back());
}

// hostapd refuses these (an empty passphrase is the default): nothing is
// built or started, the refusal is said once, and a change is tried again.
TEST_F(ApTest, SettingsHostapdRefusesStartNothingAndSayItOnce) {
    const struct {
        const char *name;
        std::string ssid, pass;
    } cases[] = {
        {"default empty passphrase", "Net", ""},
        {"7 characters", "Net", "1234567"},
        {"64 characters", "Net", std::string(64, 'p')},
        {"line break", "Net", "password1\nwpa=0"},
        {"control character", "Net", "pass\x01word"},
        {"empty name", "", "password123"},
        {"33-byte name", std::string(33, 'n'), "password123"},
    };
    // Each case has a new pair of name and passphrase, so the refusal is reported again although
    // the previous case was already refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.settings["wifi_ssid"] = c.ssid;
        fake.settings["wifi_passwd"] = c.pass;
        fake.files[kHostapd] = "old\n";
        // Starting from "1" makes the change to "0" visible as a write.
        fake.settings["WIFI_AP_STATUS"] = "1";
        fake.clear();
        wifiApStart();
        wifiApStart();
        // The old file survives, so the settings are checked before the start removes anything.
        EXPECT_EQ("old\n", fake.files[kHostapd]);
        EXPECT_TRUE(fake.effects({"sh:", "sleep", "exec:", "write", "append"}).empty());
        // Written once: the second time it already holds "0".
        EXPECT_EQ((Lines{"set WIFI_AP_STATUS=0"}), fake.effects({"set"}));
        EXPECT_EQ((Lines{"out: wlanmgr access point not started: wifi_ssid needs 1 to 32 bytes and "
                         "wifi_passwd 8 to 63 characters or 64 hex digits\n"}),
                  fake.effects({"out:"}));
    }
    // The longest accepted values, one below the refused 33-byte name and 64-character passphrase.
    // 64 times "p" is no raw key because "p" is not a hex digit.
    fake.settings["wifi_ssid"] = std::string(32, 'n');
    fake.settings["wifi_passwd"] = std::string(63, 'p');
    wifiApStart();
    EXPECT_EQ(1u, fake.effects({"sh: hostapd /etc/bsd_hostapd.conf &"}).size());
}

// 64 hex digits are the raw key: hostapd's wpa_psk line in place of the
// passphrase, never shown. 63 hex digits are a passphrase; a 65th or a
// non-hex 64th character is refused as before.
TEST_F(ApTest, RawKeyGoesInAsWpaPsk) {
    // Upper and lower case digits are mixed on purpose: both count as hex, and the key must reach
    // the file as typed.
    const std::string raw = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    fake.settings["wifi_ssid"] = "Net";
    fake.settings["wifi_passwd"] = raw;
    fake.settings["wifiApChannel"] = "6";
    wifiApStart();
    EXPECT_EQ("interface=wlan0\nssid=Net\nwpa=2\nhw_mode=g\nwpa_psk=" + raw +
                  "\nwpa_key_mgmt=WPA-PSK\nrsn_pairwise=TKIP CCMP\nchannel=6\n",
              fake.files[kHostapd]);
    EXPECT_EQ(0600u, fake.file_modes[kHostapd]);
    EXPECT_EQ(1u, fake.effects({"out: wlanmgr add_new_value newStringLine: wpa_psk=********\n"}).size());
    for (const auto &l : fake.log) EXPECT_EQ(std::string::npos, l.find(raw)) << l;
    // Dropping one digit leaves 63 characters, so the same text becomes a passphrase. The file is
    // built anew, which is why no wpa_psk line remains.
    fake.settings["wifi_passwd"] = raw.substr(1);
    wifiApStart();
    EXPECT_NE(std::string::npos, fake.files[kHostapd].find("\nwpa_passphrase=" + raw.substr(1) + "\n"));
    EXPECT_EQ(std::string::npos, fake.files[kHostapd].find("wpa_psk"));
    for (const std::string &bad : {raw + "0", raw.substr(1) + "g"}) {
        SCOPED_TRACE(bad);
        fake.settings["wifi_passwd"] = bad;
        // The two successful starts above left "sh: hostapd" lines in the transcript, which would
        // fail the check below.
        fake.clear();
        wifiApStart();
        EXPECT_TRUE(fake.effects({"sh: hostapd"}).empty());
    }
}

// "1" only when hostapd took its file and runs.
TEST_F(ApTest, StatusFollowsHostapd) {
    fake.settings["wifi_passwd"] = "password123";
    // The start command itself succeeds, so the "0" must come from looking for the process
    // afterwards.
    hostapd_takes_file = false;
    wifiApStart();
    EXPECT_EQ((Lines{"out: wlanmgr hostapd not running: access point not up\n", "set WIFI_AP_STATUS=0"}),
              fake.take({"set WIFI", "out: wlanmgr hostapd"}));
    // A failed start is not remembered like refused settings: the same settings are tried again
    // and now publish "1".
    hostapd_takes_file = true;
    wifiApStart();
    EXPECT_EQ((Lines{"set WIFI_AP_STATUS=1"}), fake.take({"set WIFI", "out: wlanmgr hostapd"}));
}

// With no hostapd to stop, the signals, the waits and the dnsmasq restart are skipped, and the
// dnsmasq file stays.
TEST_F(ApTest, DisableWithoutHostapdOnlyPublishesStatus) {
    fake.files[kDnsmasq] = "x\n";
    wifiApDisable();
    EXPECT_EQ((Lines{"set WIFI_AP_STATUS=0"}), fake.effects({"sh:", "kill", "sleep", "set"}));
    EXPECT_EQ(1u, fake.files.count(kDnsmasq));
}

TEST_F(ApTest, DisableStopsHostapdAndDhcp) {
    // Only hostapd on our file counts here.
    fake.add_process(50, {"hostapd", "/etc/other.conf"});
    // The search goes by the configuration path as well as the program name, so process 50 must
    // receive no signal.
    fake.add_process(51, {"hostapd", "/etc/bsd_hostapd.conf"});
    fake.files[kDnsmasq] = "x\n";
    wifiApDisable();
    // The signals go out 20 ms apart. dnsmasq restarts after its file is removed, as it would
    // otherwise load the access point's settings again, and the status is published last.
    EXPECT_EQ((Lines{"out: wlanmgr wifiApDisable pid=51\n", "kill 51 SIGINT", "sleep 20", "kill 51 SIGUSR2",
                     "sleep 20", "kill 51 SIGTERM", "sh: gpioctl setio 4 0", "sleep 8000",
                     "sh: gpioctl setio 4 1", "sh: rm /etc/dnsmasq.d/wifiap.conf",
                     "sh: systemctl restart dnsmasq", "set WIFI_AP_STATUS=0"}),
              fake.effects({"out:", "kill", "sleep", "sh:", "set"}));
    EXPECT_EQ(0u, fake.files.count(kDnsmasq));
}

}  // namespace
