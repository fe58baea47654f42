// Station mode: supplicant state, scans, the connect procedure and the file it
// writes, the station address and turning the station side off.
#include <errno.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_fake.h"
#include "station.h"
#include "wlan_os_fake.h"

namespace {

using Lines = std::vector<std::string>;

// These strings are keys into the fake's table of replies and also the text it records, so they
// must match the command word for word, in the same order and with single blanks.
const char *const kScan = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan_r";
const char *const kStatus = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status";
const char *const kReconf = "wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 reconfigure";
const char *const kHeader = "bssid / frequency / signal level / flags / ssid\n";
// 64 hex digits, the printed form of a 256-bit key. The fake tool returns it for every passphrase,
// so the tests check where the key goes, not how it is derived.
const char *const kPsk = "1f3e5b7a9c0d2e4f6a8b0c1d3e5f7a9b0c2d4e6f8a0b1c3d5e7f9a0b2c4d6e8f";

// Builds one scan line. Each node gets the same BSSID, so a test that finds the right network has
// found it by its name.
std::string node(const std::string &ssid, const std::string &flags, int level = -50) {
    return "00:11:22:33:44:55\t2437\t" + std::to_string(level) + "\t" + flags + "\t" + ssid + "\n";
}

// The station code keeps its state in globals and in the fake's settings, files and processes.
// Each test gets a new fake, but the globals live on and have to be reset in SetUp.
struct StationTest : ::testing::Test {
    OsFake fake;
    // Must be declared after fake: it is built on a reference to it, and members are constructed
    // in this order and destroyed in reverse.
    FakeWlanOs wlan{fake};
    void SetUp() override {
        fake.settings["print_log_en"] = "1";
        // With only the two dot entries no process is running, neither a DHCP client nor a
        // supplicant, until a test adds one.
        fake.dirs["/proc"] = {".", ".."};
        // The counter and the device list are globals. Without these two resets a test would see
        // what the one before it left.
        gm_emptyScanCount = 0;
        wifiClearDevList();
        // wpa_passphrase reads the passphrase from its standard input.
        fake.pipe_handler = [this](const std::string &cmd) {
            PipeReply r;
            // rfind with position 0 is a prefix test, so other commands get the default reply.
            if (cmd.rfind("wpa_passphrase ", 0) != 0) return r;
            std::string pass = wlan.last_input.substr(0, wlan.last_input.find('\n'));
            // The reply repeats the passphrase in a "#psk=" comment ahead of the real key, as the
            // tool does. Code that took the first "psk=" it met would return the quoted passphrase
            // instead of the key.
            r.output = std::string("network={\n\tssid=\"x\"\n\t#psk=\"") + pass + "\"\n\tpsk=" + kPsk +
                       "\n}\n";
            return r;
        };
    }
    // Sets the reply to the scan command, heading included, with exit status 0. A later call
    // replaces the earlier reply.
    void scan(const std::string &nodes) { fake.pipes[kScan] = {{std::string(kHeader) + nodes, 0}}; }
    // A file that was never written reads as empty text here, since the lookup creates a missing
    // entry. A comparison with a full expected file still fails in that case.
    std::string conf() { return fake.files["/tmp/wpa_supplicant.conf"]; }
};

// Code 5 covers a state without a code of its own as well as output with no state line at all; -1
// is kept for a tool that could not be run. The row with 54 x's puts "wpa_state=" 59 characters
// into the SSID line, where a reader taking fixed pieces of that size would mistake the name for
// the start of a line.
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
        // In the form wpa_cli 2.10 prints it; the name, printed first, may
        // hold the state line's text (and be longer than any line buffer).
        {"bssid=02:00:00:00:01:00\nfreq=2412\nssid=wpa_state=COMPLETED\nid=0\nmode=station\n"
         "wifi_generation=4\npairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\n"
         "wpa_state=ASSOCIATING\naddress=02:00:00:00:02:02\nuuid=1d1a4e6e-7c47-5b25-a5e8-1a2b3c4d5e6f\n",
         6},
        {"bssid=02:00:00:00:01:00\nssid=" + std::string(54, 'x') + "wpa_state=COMPLETED\n"
         "wpa_state=SCANNING\n",
         1},
        {"bssid=02:00:00:00:01:00\nfreq=2437\nssid=Home\nid=0\nmode=station\nkey_mgmt=SAE\n"
         "wpa_state=COMPLETED\nip_address=10.0.2.150\n",
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        fake.pipes[kStatus] = {{c.output, 0}};
        EXPECT_EQ(c.code, wifiConnectStatus());
    }
    // Forgets the effects recorded so far, so that the failure message is the only output compared
    // below.
    fake.clear();
    // The second value is the tool's result, and -1 means it failed. The output is empty in both
    // cases, so only this value separates code -1 from code 5.
    fake.pipes[kStatus] = {{"", -1}};
    EXPECT_EQ(-1, wifiConnectStatus());
    EXPECT_EQ((Lines{"out: wlanmgr wifiConnectStatus failed\n"}), fake.effects({"out:"}));
}

// The state comes from the control socket; wpa_cli runs only when there is
// no socket or nobody serves it, and a silent supplicant reads as wpa_cli's
// timeout. A socket refused as not trusted, or whose calls fail, is what
// wpa_cli would talk to as well: not connected, and no wpa_cli.
TEST_F(StationTest, StatusAsksTheSocketThenWpaCli) {
    const std::string ask = "ctrl: /tmp/run/wpa_supplicant/wlan0 STATUS";
    const std::string cli = std::string("pipe: ") + kStatus;
    const struct {
        const char *name;
        int why;  // 0: the socket answers "wpa_state=COMPLETED"
        Lines effects;
        int code;
    } cases[] = {
        {"answered", 0, {ask}, 2},
        {"no socket yet", ENOENT, {ask, cli}, 1},
        {"stale socket", ECONNREFUSED, {ask, cli}, 1},
        {"not root's", EPERM, {ask}, -1},
        {"socket calls fail", EACCES, {ask}, -1},
        {"silent supplicant", ETIMEDOUT, {ask}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wlan.ctrl.clear();
        if (c.why == 0) wlan.ctrl["STATUS"] = "ssid=x\nwpa_state=COMPLETED\nip_address=10.0.2.150\n";
        wlan.ctrl_why = c.why;
        fake.pipes[kStatus] = {{"wpa_state=SCANNING\n", 0}};
        fake.clear();
        EXPECT_EQ(c.code, wifiConnectStatus());
        EXPECT_EQ(c.effects, fake.effects({"ctrl:", "pipe:"}));
    }
}

// Why the socket is refused is said once, and again only when it changes or
// after the socket was asked (or wpa_cli run) in between.
TEST_F(StationTest, RefusedSocketSaidOncePerReason) {
    const std::string said = "out: wlanmgr /tmp/run/wpa_supplicant/wlan0 refused";
    wlan.ctrl["STATUS"] = "wpa_state=COMPLETED\n";
    EXPECT_EQ(2, wifiConnectStatus());
    wlan.ctrl.clear();
    const struct {
        int why;
        bool says;
    } steps[] = {{EPERM, true}, {EPERM, false}, {EPERM, false}, {EACCES, true},
                 {EPERM, true}, {ENOENT, false}, {EPERM, true}};
    fake.pipes[kStatus] = {{"wpa_state=SCANNING\n", 0}};
    for (const auto &step : steps) {
        wlan.ctrl_why = step.why;
        fake.clear();
        wifiConnectStatus();
        Lines out = fake.effects({"out:"});
        SCOPED_TRACE(strerror(step.why));
        ASSERT_EQ(step.says ? 1u : 0u, out.size());
        if (step.says) {
            EXPECT_EQ(0u, out[0].rfind(said, 0)) << out[0];
            EXPECT_NE(std::string::npos, out[0].find(strerror(step.why))) << out[0];
        }
    }
}

// The level is published as text in a setting, so other code can read it without the list. -42 is
// the stronger of the two although it comes second. A null list and a tool that fails both give
// -1.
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
    const std::string head = "ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\n";
    const std::string psk = std::string("psk=") + kPsk + "\n";
    // The ciphers are written in a fixed order, TKIP before CCMP, however the scan lists them. A
    // network offering both PSK and SAE is joined with PSK, so protected frames are not asked for;
    // SAE alone sets ieee80211w=2 and PSK-SHA256 alone sets 1. A passphrase containing a quote or
    // a backslash is written as hex without quotes: in 7061737322776f72645c31 the 22 is the quote
    // and the 5c the backslash. A refused passphrase only leaves out the psk line; the file is
    // still written and the call still returns 0.
    const struct {
        const char *name;
        std::string flags;
        std::string passwd;
        std::string body;  // the lines after ssid, "}" left out
    } cases[] = {
        {"wpa2", "[WPA2-PSK-CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"mixed wpa/wpa2 as 2.10 prints it", "[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP+TKIP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=TKIP CCMP\ngroup=TKIP CCMP\n" + psk},
        {"old mixed form", "[WPA-PSK-TKIP+CCMP][WPA2-PSK-TKIP+CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=TKIP CCMP\ngroup=TKIP CCMP\n" + psk},
        {"wpa3 transition", "[WPA2-PSK+SAE-CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"psk and psk-sha256", "[WPA2-PSK+PSK-SHA256-CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"psk-sha256 only", "[WPA2-PSK-SHA256-CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK-SHA256\npairwise=CCMP\ngroup=CCMP\n" + psk + "ieee80211w=1\n"},
        {"fast transition only", "[WPA2-FT/PSK-CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=FT-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"preauth modifier", "[WPA2-PSK-CCMP-preauth][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"sae only: the passphrase itself, protected frames", "[WPA2-SAE-CCMP][ESS]", "password123",
         "proto=WPA RSN\nkey_mgmt=SAE\npairwise=CCMP\ngroup=CCMP\nieee80211w=2\nsae_password=\"password123\"\n"},
        {"sae only with a passphrase the quotes cannot hold", "[WPA2-SAE-CCMP][ESS]", "pass\"word\\1",
         "proto=WPA RSN\nkey_mgmt=SAE\npairwise=CCMP\ngroup=CCMP\nieee80211w=2\n"
         "sae_password=7061737322776f72645c31\n"},
        {"eap", "[WPA2-EAP-CCMP][ESS]", "password123", "key_mgmt=NONE\n"},
        {"open with usable passphrase", "[ESS]", "password123", "key_mgmt=NONE\n" + psk},
        {"rejected passphrase", "[WPA2-PSK-CCMP][ESS]", "short",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n"},
        {"open, no passphrase", "[ESS]", "", "key_mgmt=NONE\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.settings["wifi_ssid"] = "Home";
        fake.settings["wifi_passwd"] = c.passwd;
        // "Home" appears twice with different flags, and the first match decides. If the last one
        // won, every secured case would come out as key_mgmt=NONE. "Other" in front makes sure the
        // first node is not simply taken.
        scan(node("Other", "[ESS]") + node("Home", c.flags) + node("Home", "[ESS]"));
        // Without this a case that wrote nothing would be compared with the file of the case
        // before it.
        fake.files.erase("/tmp/wpa_supplicant.conf");
        EXPECT_EQ(0, wifiDoConnect());
        EXPECT_EQ(head + c.body + "}\n", conf());
        // Only the owner may read the file, as it can hold the key or even the passphrase.
        EXPECT_EQ(0600u, fake.file_modes["/tmp/wpa_supplicant.conf"]);
        EXPECT_STREQ("Home", gm_curNodeConfig.ssid);
        EXPECT_EQ("3", fake.settings["wifi_scan_num"]);
    }
}

// Pins the whole sequence. The key is fetched before the file is opened, the file is complete
// before it is moved into place, and the supplicant is told to reread only after the move; asked
// earlier, it would load the old network. The passphrase goes to the tool's standard input and
// does not show in its arguments.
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
                  "stdin: password123\n",
                  "pipe: wpa_passphrase Home",
                  "out: wlanmgr ssid=Home,found i=1\n",
                  "mktemp /tmp/wpa_supplicant.conf.000000",
                  "write /tmp/wpa_supplicant.conf.000000",
                  "mv /tmp/wpa_supplicant.conf.000000 /tmp/wpa_supplicant.conf",
                  "out: wlanmgr wifiSaveCurNodeConfig======\n",
                  "out: wlanmgr wifiReconfigure=====\n",
                  std::string("pipe: ") + kReconf,
              }),
              fake.take());
    // The passphrase never appears in a message nor among a program's arguments.
    for (const auto &l : fake.effects({"out:", "syslog:", "pipe:", "sh:", "exec:", "spawn:"}))
        EXPECT_EQ(std::string::npos, l.find("password123")) << l;
}

// When nothing matches, the old file stays and no reconfigure is sent, so a supplicant that is
// connected keeps its network.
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

// A hidden network has an empty name, which would equal an empty configured one. The empty setting
// is therefore refused before any comparison, as the missing "try match" message shows. With a
// name configured, the hidden entry simply does not match.
TEST_F(StationTest, HiddenNetworkNeverMatches) {
    scan(node("", "[ESS]"));
    fake.settings["wifi_ssid"] = "";
    EXPECT_EQ(-1, wifiDoConnect());
    EXPECT_EQ((Lines{"out: wlanmgr empty ssid = ---- \n"}), fake.effects({"out:"}));
    fake.settings["wifi_ssid"] = "Hidden";
    EXPECT_EQ(-1, wifiDoConnect());
}

// The counter is about scans that saw nothing, not about failed connects: the scan with only
// "Other" also finds no match, yet it sets the counter back to 0. The settings are published for
// an empty scan too, so no values of an earlier scan stay behind.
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

// wifi_ssid is left unset here, which selects the built-in name. Setting it to empty text is a
// different case and makes the connect fail.
TEST_F(StationTest, DefaultSsid) {
    scan(node("Bluecrest-test", "[ESS]"));
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_STREQ("Bluecrest-test", gm_curNodeConfig.ssid);
}

// Names as wpa_cli prints them (printf_encode: \" \\ \n \t \e \xNN) match the
// configured bytes; names the supplicant would not read back unchanged in
// quotes go in hex.
TEST_F(StationTest, EscapedNamesMatchAndAreWrittenExactly) {
    // The scanned text is decoded first, then compared with the configured bytes. For the first
    // row, say \"hi\" becomes say "hi", whose bytes 73 61 79 20 22 68 69 22 form the expected hex.
    // Quotes, backslashes and control bytes force hex; bytes above 0x7f, blanks and # do not.
    const struct {
        const char *name;
        std::string scanned;  // as wpa_cli prints it
        std::string ssid;     // as configured
        std::string line;
    } cases[] = {
        {"quote", "say \\\"hi\\\"", "say \"hi\"", "ssid=7361792022686922"},
        {"backslash", "a\\\\b", "a\\b", "ssid=615c62"},
        {"line break", "a\\nb", "a\nb", "ssid=610a62"},
        {"tab and escape", "a\\tb\\e", "a\tb\033", "ssid=6109621b"},
        {"control byte", "a\\x01", "a\x01", "ssid=6101"},
        {"utf-8 stays quoted", "caf\\xc3\\xa9", "caf\xc3\xa9", "ssid=\"caf\xc3\xa9\""},
        {"blank and hash stay quoted", "My #1 Net", "My #1 Net", "ssid=\"My #1 Net\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.settings["wifi_ssid"] = c.ssid;
        // With an empty passphrase there is no psk line, so the name line is all that differs
        // between the expected files.
        fake.settings["wifi_passwd"] = "";
        scan(node("decoy", "[ESS]") + node(c.scanned, "[ESS]"));
        ASSERT_EQ(0, wifiDoConnect());
        EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\n" + c.line + "\nkey_mgmt=NONE\n}\n",
                  conf());
    }
    // A configured name that holds wpa_cli's escape text is not the escaped name.
    fake.settings["wifi_ssid"] = "a\\\\b";
    // The scan prints four characters, which decode to the three of a\b. The setting holds the
    // four undecoded ones, so they must not match; comparing the raw text would join the wrong
    // network.
    scan(node("a\\\\b", "[ESS]"));
    EXPECT_EQ(-1, wifiDoConnect());
}

// A passphrase with a line break is no key, but the network is still chosen
// from the scan: an open one is joined, a keyed one written without a key.
TEST_F(StationTest, PassphraseWithLineBreakFollowsTheScan) {
    fake.settings["wifi_ssid"] = "Home";
    // Copied into the file as it is, the part after the break would become a configuration line of
    // its own.
    fake.settings["wifi_passwd"] = "aaaaaaaa\npsk=evil";
    scan(node("Home", "[ESS]"));
    // The log is cleared only once, so the checks at the end cover both connects.
    fake.clear();
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nkey_mgmt=NONE\n}\n", conf());
    scan(node("Home", "[WPA2-PSK-CCMP][ESS]"));
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\nproto=WPA RSN\n"
              "key_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n}\n",
              conf());
    EXPECT_TRUE(fake.effects({"pipe: wpa_passphrase", "stdin:"}).empty());
    for (const auto &l : fake.log) EXPECT_EQ(std::string::npos, l.find("evil")) << l;
}

// Writing a new file and renaming it replaces the link itself. Opening the path for writing would
// follow the link and overwrite whatever it points to.
TEST_F(StationTest, ConfFileNeverWrittenThroughALink) {
    fake.settings["wifi_ssid"] = "Home";
    fake.symlinks.insert("/tmp/wpa_supplicant.conf");
    scan(node("Home", "[ESS]"));
    EXPECT_EQ(0, wifiDoConnect());
    EXPECT_EQ(0u, fake.symlinks.count("/tmp/wpa_supplicant.conf"));
    EXPECT_EQ(0600u, fake.file_modes["/tmp/wpa_supplicant.conf"]);
}

TEST_F(StationTest, GetPskGivesThePassphraseOnStandardInput) {
    char out[128] = "unchanged";
    EXPECT_EQ(-1, wifiGetPsk(nullptr, "password123", out, sizeof out));
    // What the tool refuses as an argument is refused before it runs: on its
    // standard input it would cut a line break or a 64th character silently.
    // 64 characters are a raw key only when all are hex digits.
    for (const std::string &bad : Lines{"short", std::string(64, 'g'), std::string(63, 'a') + "z",
                                        std::string(65, 'a'), "line\nbreak", "carriage\rreturn",
                                        "tab\tinside"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(-1, wifiGetPsk("Home", bad.c_str(), out, sizeof out));
    }
    EXPECT_STREQ("unchanged", out);
    EXPECT_TRUE(fake.effects({"pipe:", "stdin:"}).empty());
    EXPECT_EQ(0, wifiGetPsk("Home", std::string(63, 'a').c_str(), out, sizeof out));
    EXPECT_EQ(0, wifiGetPsk("My Home", "pass word\"123", out, sizeof out));
    EXPECT_STREQ(kPsk, out);
    EXPECT_EQ((Lines{"stdin: " + std::string(63, 'a') + "\n", "pipe: wpa_passphrase Home",
                     "stdin: pass word\"123\n", "pipe: wpa_passphrase My Home"}),
              fake.effects({"pipe:", "stdin:"}));
}

// 64 hex digits are the key itself: written unquoted as the supplicant takes
// it, never handed to a tool (argv or standard input) nor shown.
TEST_F(StationTest, RawKeyIsWrittenAsItIsAndNeverShown) {
    const std::string raw = "0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789";
    char out[128] = "unchanged";
    char small[64] = "unchanged";
    EXPECT_EQ(-1, wifiGetPsk("Home", raw.c_str(), small, sizeof small));
    EXPECT_STREQ("unchanged", small);
    EXPECT_EQ(0, wifiGetPsk("Home", raw.c_str(), out, sizeof out));
    EXPECT_EQ(raw, out);

    const struct {
        const char *flags;
        const char *key_lines;  // the network's lines after ssid
    } cases[] = {
        {"[WPA2-PSK-CCMP][ESS]", "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\npsk=%s\n"},
        {"[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP+TKIP][ESS]",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=TKIP CCMP\ngroup=TKIP CCMP\npsk=%s\n"},
        {"[WPA2-PSK-SHA256-CCMP][ESS]",
         "proto=WPA RSN\nkey_mgmt=WPA-PSK-SHA256\npairwise=CCMP\ngroup=CCMP\npsk=%s\nieee80211w=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        fake.settings["wifi_ssid"] = "Home";
        fake.settings["wifi_passwd"] = raw;
        scan(node("Home", c.flags));
        fake.clear();
        ASSERT_EQ(0, wifiDoConnect());
        char lines[256];
        snprintf(lines, sizeof lines, c.key_lines, raw.c_str());
        EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\nssid=\"Home\"\n" + std::string(lines) + "}\n",
                  conf());
        EXPECT_TRUE(fake.effects({"pipe: wpa_passphrase", "stdin:"}).empty());
        for (const std::string &e : fake.take()) EXPECT_EQ(std::string::npos, e.find(raw)) << e;
    }
}

// "psk=" occurs three times in this reply: inside the SSID, after the # and in the key line. Only
// the last one starts its line once the leading tab is skipped, so the search has to go by line
// starts.
TEST_F(StationTest, GetPskTakesTheKeyLineNotAnSsidHoldingPskEquals) {
    // As the tool prints it: the SSID is echoed on the line before the key.
    fake.pipes["wpa_passphrase my psk=net"] = {
        {std::string("network={\n\tssid=\"my psk=net\"\n\t#psk=\"password123\"\n\tpsk=") + kPsk + "\n}\n", 0}};
    char out[128] = "";
    EXPECT_EQ(0, wifiGetPsk("my psk=net", "password123", out, sizeof out));
    EXPECT_STREQ(kPsk, out);
}

// With no connect type set, the address comes from DHCP.
TEST_F(StationTest, SetAddressDhcp) {
    // Not running: started so that it goes to the background after its
    // first discover rounds (about 9 s) instead of trying for ever in front.
    wifiSetAddress();
    EXPECT_EQ((Lines{"out: wlanmgr start dhcpc_pid =0 \n", "sh: udhcpc -i wlan0 -b -t 3 -T 3"}),
              fake.take({"out:", "sh:", "kill"}));
    // Running: release, 20 ms, renew.
    fake.add_process(300, {"udhcpc", "-i", "wlan0"});
    // The order of the signals matters: udhcpc gives up its lease on SIGUSR2 and asks for one on
    // SIGUSR1. The other way round, the station would end up without an address.
    wifiSetAddress();
    // take() also forgets what it returns, so the first start of the client is not listed again
    // here.
    EXPECT_EQ((Lines{"kill 300 SIGUSR2", "sleep 20", "kill 300 SIGUSR1"}),
              fake.take({"kill", "sleep", "sh:"}));
}

// Types 3 and 0 both use the static settings. The default route is added only under policy 1;
// under policy 0 the interface gets its address and nothing more. A netmask or gateway that is not
// set falls back to a default.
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
    // Values that are not addresses read as unset: none becomes an option
    // of ifconfig or route.
    fake.settings["wifi_connect_type"] = "0";
    fake.settings["wifi_static_ip"] = "-arp";
    // The leading zero makes this invalid: some parsers read 010 as octal 8, so the same text
    // could mean two different masks.
    fake.settings["wifi_static_netmask"] = "010.255.255.0";
    fake.settings["wifi_static_gw"] = "-net";
    wifiSetAddress();
    EXPECT_EQ((Lines{"exec: ifconfig wlan0 192.168.0.3 netmask 255.255.255.0",
                     "exec: route add default gw 192.168.0.1 dev wlan0"}),
              fake.take({"exec:", "sh:"}));
}

// The lease is released while the DHCP client still runs, and the 20 ms let it send the release
// before SIGTERM ends it. Ended first, it could no longer do so and the server would keep the
// address reserved. The LED goes off last.
TEST_F(StationTest, DisableStartTerm) {
    fake.add_process(300, {"udhcpc", "-i", "wlan0"});
    wifiDisable();
    EXPECT_EQ((Lines{"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 0", "kill 300 SIGUSR2",
                     "sleep 20", "kill 300 SIGTERM", "out: wlanmgr wifiDisable\n", "out: wlanmgr setled 0\n",
                     "sh: gpioctl setled 0 0"}),
              fake.take({"pipe:", "kill", "sleep", "out:", "sh:"}));
    wifiEnable();
    wifiRequestScan();
    wifiTermSupplicant();
    EXPECT_EQ((Lines{"pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 enable 0",
                     "pipe: wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan",
                     "exec: wpa_cli -p /tmp/run/wpa_supplicant term"}),
              fake.take({"pipe:", "sh:", "exec:"}));
    // Only the command for network 3 is made to fail. Enabling the same network still succeeds, so
    // each result comes from its own call.
    fake.pipes["wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 disable 3"] = {{"", -1}};
    EXPECT_EQ(-1, wifiNetworkDisable(3));
    EXPECT_EQ(0, wifiNetworkEnable(3));
}

// wpa_cli runs as itself, word by word, with no shell started for it: the
// station loop asks it something every cycle.
TEST_F(StationTest, WpaCliRunsWithoutAShell) {
    using Argv = std::vector<std::string>;
    const Argv base = {"wpa_cli", "-p", "/tmp/run/wpa_supplicant", "-i", "wlan0"};
    // Returns the common words followed by the given ones. It works on a copy, so base stays the
    // same for the next call.
    auto with = [&](std::initializer_list<const char *> tail) {
        Argv v = base;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    (void)wifiConnectStatus();
    (void)wifiScan(&gm_devList);
    (void)wifiReconfigure();
    (void)wifiNetworkDisable(0);
    (void)wifiNetworkEnable(0);
    (void)wifiRequestScan();
    wifiTermSupplicant();
    // Words are compared one by one, which the joined text could not do: "disable 0" as one word
    // would look the same there. The entries follow the order of the calls above, so the two lists
    // must change together.
    EXPECT_EQ((std::vector<Argv>{with({"status"}), with({"scan_r"}), with({"reconfigure"}),
                                 with({"disable", "0"}), with({"enable", "0"}), with({"scan"}),
                                 {"wpa_cli", "-p", "/tmp/run/wpa_supplicant", "term"}}),
              fake.argv_calls);
    EXPECT_TRUE(fake.effects({"sh:"}).empty());
}

// The file is moved into place before the supplicant starts, because the supplicant reads it when
// it starts. The trailing & leaves it running in the background, so the call does not wait for it.
TEST_F(StationTest, StartCopiesTheTemplateIntoAFreshFile) {
    fake.files["/etc/wpa_supplicant.conf"] = "ctrl_interface=/tmp/run/wpa_supplicant\nap_scan=1\n";
    // Whatever someone left at the path is replaced, never written through.
    fake.symlinks.insert("/tmp/wpa_supplicant.conf");
    wifiStartSupplicant();
    EXPECT_EQ((Lines{"mktemp /tmp/wpa_supplicant.conf.000000", "write /tmp/wpa_supplicant.conf.000000",
                     "mv /tmp/wpa_supplicant.conf.000000 /tmp/wpa_supplicant.conf",
                     "sh: wpa_supplicant -Dnl80211 -i wlan0 -c/tmp/wpa_supplicant.conf &"}),
              fake.take({"mktemp", "write", "mv", "sh:", "append"}));
    EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nap_scan=1\n", conf());
    EXPECT_EQ(0600u, fake.file_modes["/tmp/wpa_supplicant.conf"]);
    EXPECT_EQ(0u, fake.symlinks.count("/tmp/wpa_supplicant.conf"));
    // No template: the control directory wpa_cli needs, still.
    fake.files.erase("/etc/wpa_supplicant.conf");
    // Without the control directory line the supplicant would open no socket, and neither the
    // status query nor wpa_cli could reach it.
    wifiStartSupplicant();
    EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\n", conf());
}

// The process name is compared whole, with or without the line end that /proc adds. The kernel
// keeps 15 characters of a name and this one has 14, so it is never cut short there.
TEST_F(StationTest, SupplicantIsFoundByItsProcessName) {
    for (const char *comm : {"wpa_supplicant\n", "wpa_supplicant"}) EXPECT_EQ(1, wifiIsSupplicantComm(comm));
    for (const char *comm : {"wpa_cli\n", "wpa_supplicant_\n", "wpa_supplican\n", "sh\n", ""})
        EXPECT_EQ(0, wifiIsSupplicantComm(comm)) << comm;
    // The relay's wpa_cli line comes first in /proc: it is passed over.
    fake.add_process(50, {"wpa_cli", "-p", "/tmp/run/wpa_supplicant", "-i", "wlan0", "status"});
    fake.files["/proc/50/comm"] = "wpa_cli\n";
    EXPECT_EQ(0, wifiSupplicantPid());
    // A supplicant run from a script: the interpreter's command line, the script's name.
    fake.add_process(60, {"/bin/bash", "/usr/sbin/wpa_supplicant", "-Dnl80211"});
    fake.files["/proc/60/comm"] = "wpa_supplicant\n";
    EXPECT_EQ(60, wifiSupplicantPid());
}

}  // namespace
