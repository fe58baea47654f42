// Table tests over output captured from the real wpa_cli 2.10 (fixtures/,
// see fixtures/README.md): every network of every scan as wlanmgr reads it,
// the state of every status, and the network written for each captured scan.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "join_reason.h"
#include "os_fake.h"
#include "scan_parse.h"
#include "station.h"
#include "wlan_os_fake.h"

namespace {

std::string fixture(const std::string &name) {
    // Binary mode keeps the captured bytes as they are, control characters and line ends included.
    std::ifstream f(std::string(WLANMGR_FIXTURES) + "/" + name, std::ios::binary);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A missing file is
    // recorded as a failure and read as empty text.
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The fields of a parsed network that differ between captures. key_mgmt holds the one method
// chosen, while akm is a set of bits with all the methods seen: the transition network has PSK as
// the first and PSK | SAE as the second.
struct Net {
    std::string ssid;
    uint32_t auth, key_mgmt, cipher, akm;
};

// Cipher 2 is CCMP alone and 3 is TKIP with CCMP, as the pairwise lines expected in
// NetworkWrittenPerCapturedScan show.
const Net kPlain{"plain-wpa2", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk};
Net psk(const std::string &ssid) { return {ssid, 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk}; }

TEST(CapturedScans, EveryNetworkAsPrinted) {
    // A hidden network keeps its place in the list with an empty name, so the rows holding one
    // expect it as an entry of its own, in the order printed.
    const Net hidden = psk("");
    const Net mixed{"proto-mixed", 3, kWifiKeyMgmtPsk, 3, kWifiAkmPsk};
    const Net open{"open net", 0, 0, 0, 0};
    const struct {
        const char *file;
        std::vector<Net> nets;
    } cases[] = {
        {"scan-wpa2-psk.txt", {kPlain}},
        {"scan-open.txt", {open}},
        {"scan-mixed-wpa-wpa2.txt", {mixed}},
        {"scan-wpa2-wpa3-transition.txt", {{"transition", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk | kWifiAkmSae}}},
        {"scan-psk-sha256.txt", {{"psk-sha256", 3, kWifiKeyMgmtPsk, 2, kWifiAkmPsk | kWifiAkmPskSha256}}},
        {"scan-ft-psk.txt", {{"ft-psk", 3, kWifiKeyMgmtPsk, 2, kWifiAkmFtPsk}}},
        {"scan-rsn-preauth.txt", {psk("preauth")}},
        {"scan-sae-only.txt", {{"sae-only", 3, kWifiKeyMgmtSae, 2, kWifiAkmSae}}},
        {"scan-hidden.txt", {hidden}},
        {"scan-name-quote.txt", {hidden, psk("say \"hi\"")}},
        {"scan-name-backslash.txt", {hidden, psk("back\\slash")}},
        {"scan-name-spaces.txt", {psk(" two  spaces ")}},
        {"scan-name-utf8.txt", {psk("Caf\xc3\xa9 \xe2\x98\x95 Z\xc3\xbcrich")}},
        {"scan-name-hash.txt", {psk("#hash net")}},
        {"scan-name-control.txt", {psk(std::string("tab\there\x01") + "x")}},
        {"scan-several.txt", {psk("say \"hi\""), {"proto-mixed", 3, kWifiKeyMgmtPsk, 3, kWifiAkmPsk}, open}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        WifiDevList list;
        EXPECT_EQ(-30, wifiParseScanOutput(fixture(c.file), &list));
        // Must stop the test on a mismatch: the loop below indexes the parsed list by the expected
        // count and would otherwise read entries that were not filled.
        ASSERT_EQ(c.nets.size(), static_cast<size_t>(list.num));
        for (size_t i = 0; i < c.nets.size(); i++) {
            const WifiDevNode &n = list.dev_node[i];
            // Names are compared after unescaping. wpa_cli prints quotes, backslashes and
            // non-ASCII bytes as escapes, and the parser has to give back the raw bytes for a
            // configured name to match.
            EXPECT_EQ(c.nets[i].ssid, n.ssid) << i;
            // The captures were all made on one channel: 2437 MHz is channel 6 of the 2.4 GHz
            // band.
            EXPECT_EQ(2437, n.frequency);
            EXPECT_EQ(c.nets[i].auth, n.auth_type) << i;
            EXPECT_EQ(c.nets[i].key_mgmt, n.key_mgmt_type) << i;
            EXPECT_EQ(c.nets[i].cipher, n.cipher_type) << i;
            EXPECT_EQ(c.nets[i].akm, n.akm) << i;
        }
    }
}

TEST(CapturedStatus, StateCodes) {
    // The security type and the characters of the name must not change the code found, so the
    // captures of joined networks all give the same one. The rest cover the states without a
    // connection.
    const struct {
        const char *file;
        int code;
    } cases[] = {
        {"status-wpa2-psk.txt", kWifiCompleted},
        {"status-wpa2-psk-with-address.txt", kWifiCompleted},
        {"status-open.txt", kWifiCompleted},
        {"status-mixed-wpa-wpa2.txt", kWifiCompleted},
        {"status-wpa2-wpa3-transition.txt", kWifiCompleted},
        {"status-psk-sha256.txt", kWifiCompleted},
        {"status-ft-psk.txt", kWifiCompleted},
        {"status-rsn-preauth.txt", kWifiCompleted},
        {"status-sae-only.txt", kWifiCompleted},
        {"status-hidden.txt", kWifiCompleted},
        {"status-name-quote.txt", kWifiCompleted},
        {"status-name-backslash.txt", kWifiCompleted},
        {"status-name-spaces.txt", kWifiCompleted},
        {"status-name-utf8.txt", kWifiCompleted},
        {"status-name-hash.txt", kWifiCompleted},
        {"status-name-control.txt", kWifiCompleted},
        {"status-no-networks.txt", kWifiDisconnected},
        {"status-disconnected.txt", kWifiDisconnected},
        {"status-disconnected-ap-away.txt", kWifiDisconnected},
        {"status-inactive.txt", kWifiInactive},
        {"status-scanning.txt", kWifiScanning},
        {"status-scanning-ap-away.txt", kWifiScanning},
        {"status-ap-away-states.txt", kWifiScanning},  // the first state line counts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.code, wifiStatusCode(fixture(c.file)));
    }
}

// The address line the station's reason looks at once joined: only after a
// lease (and still there after the AP went away: the address stays on wlan0).
TEST(CapturedStatus, AddressLine) {
    const struct {
        const char *file;
        int address;
    } cases[] = {
        {"status-wpa2-psk.txt", 0},
        {"status-wpa2-psk-with-address.txt", 1},
        {"status-sae-only.txt", 0},
        {"status-name-control.txt", 0},
        {"status-no-networks.txt", 0},
        {"status-disconnected-ap-away.txt", 1},
        {"status-scanning.txt", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.address, wifiStatusHasAddress(fixture(c.file)));
    }
}

struct CapturedConnect : ::testing::Test {
    OsFake fake;
    FakeWlanOs wlan{fake};
    void SetUp() override {
        fake.dirs["/proc"] = {".", ".."};
        // A global counter that outlives a test, reset so that scans from earlier tests do not
        // count here.
        gm_emptyScanCount = 0;
        // Stands in for commands without a fixed reply. Only wpa_passphrase gets output; others
        // get a default, empty reply.
        fake.pipe_handler = [](const std::string &cmd) {
            PipeReply r;
            // The shape of the real tool's output, a network block with a psk line. The key is 64
            // hex digits, the length of a 256-bit key, and the same for each name, so the expected
            // lines need no real key derivation.
            if (cmd.rfind("wpa_passphrase ", 0) == 0) r.output = "network={\n\tpsk=" + std::string(64, 'a') + "\n}\n";
            return r;
        };
    }
};

// The network written for each captured scan: the name as the supplicant
// reads it back, and the key management it can join with.
TEST_F(CapturedConnect, NetworkWrittenPerCapturedScan) {
    const std::string psk = "psk=" + std::string(64, 'a') + "\n";
    const struct {
        const char *file;
        std::string ssid;   // configured
        std::string lines;  // the network's lines after "network={"
    } cases[] = {
        {"scan-wpa2-psk.txt", "plain-wpa2",
         "ssid=\"plain-wpa2\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-mixed-wpa-wpa2.txt", "proto-mixed",
         "ssid=\"proto-mixed\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=TKIP CCMP\ngroup=TKIP CCMP\n" + psk},
        {"scan-wpa2-wpa3-transition.txt", "transition",
         "ssid=\"transition\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-psk-sha256.txt", "psk-sha256",
         "ssid=\"psk-sha256\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-ft-psk.txt", "ft-psk",
         "ssid=\"ft-psk\"\nproto=WPA RSN\nkey_mgmt=FT-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-rsn-preauth.txt", "preauth",
         "ssid=\"preauth\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-sae-only.txt", "sae-only",
         "ssid=\"sae-only\"\nproto=WPA RSN\nkey_mgmt=SAE\npairwise=CCMP\ngroup=CCMP\nieee80211w=2\n"
         "sae_password=\"password123\"\n"},
        {"scan-open.txt", "open net", "ssid=\"open net\"\nkey_mgmt=NONE\n" + psk},
        {"scan-name-quote.txt", "say \"hi\"",
         "ssid=7361792022686922\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-name-backslash.txt", "back\\slash",
         "ssid=6261636b5c736c617368\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-name-spaces.txt", " two  spaces ",
         "ssid=\" two  spaces \"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-name-utf8.txt", "Caf\xc3\xa9 \xe2\x98\x95 Z\xc3\xbcrich",
         "ssid=\"Caf\xc3\xa9 \xe2\x98\x95 Z\xc3\xbcrich\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\n"
         "group=CCMP\n" + psk},
        {"scan-name-hash.txt", "#hash net",
         "ssid=\"#hash net\"\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-name-control.txt", std::string("tab\there\x01") + "x",
         "ssid=746162096865726501" "78\nproto=WPA RSN\nkey_mgmt=WPA-PSK\npairwise=CCMP\ngroup=CCMP\n" + psk},
        {"scan-several.txt", "open net", "ssid=\"open net\"\nkey_mgmt=NONE\n" + psk},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        fake.settings["wifi_ssid"] = c.ssid;
        fake.settings["wifi_passwd"] = "password123";
        fake.pipes["wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan_r"] = {{fixture(c.file), 0}};
        ASSERT_EQ(0, wifiDoConnect());
        EXPECT_EQ("ctrl_interface=/tmp/run/wpa_supplicant\nnetwork={\n" + c.lines + "}\n",
                  fake.files["/tmp/wpa_supplicant.conf"]);
    }
    // The hidden network's empty name never matches.
    join_reason_state().attempt = kJoinOk;
    fake.settings["wifi_ssid"] = "hidden-net";
    fake.pipes["wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan_r"] = {{fixture("scan-hidden.txt"), 0}};
    EXPECT_EQ(-1, wifiDoConnect());
    EXPECT_EQ(kJoinNotFound, join_reason_state().attempt);
}

// What each captured network's connect attempt reports, by passphrase: one
// wpa_passphrase takes, one it refuses, a raw key, none.
TEST_F(CapturedConnect, AttemptOutcomePerCapturedScan) {
    const std::string raw(64, 'b');
    const struct {
        const char *file;
        const char *ssid;
        int usable, refused, rawkey, empty;
    } cases[] = {
        {"scan-wpa2-psk.txt", "plain-wpa2", kJoinOk, kJoinKeyRefused, kJoinOk, kJoinKeyRefused},
        {"scan-mixed-wpa-wpa2.txt", "proto-mixed", kJoinOk, kJoinKeyRefused, kJoinOk, kJoinKeyRefused},
        {"scan-ft-psk.txt", "ft-psk", kJoinOk, kJoinKeyRefused, kJoinOk, kJoinKeyRefused},
        // SAE takes any passphrase but an empty one.
        {"scan-sae-only.txt", "sae-only", kJoinOk, kJoinOk, kJoinOk, kJoinKeyRefused},
        {"scan-open.txt", "open net", kJoinOk, kJoinOk, kJoinOk, kJoinOk},
        {"scan-hidden.txt", "hidden-net", kJoinNotFound, kJoinNotFound, kJoinNotFound, kJoinNotFound},
        {"scan-several.txt", "elsewhere", kJoinNotFound, kJoinNotFound, kJoinNotFound, kJoinNotFound},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        fake.settings["wifi_ssid"] = c.ssid;
        const std::pair<std::string, int> keys[] = {
            {"password123", c.usable}, {"short", c.refused}, {raw, c.rawkey}, {"", c.empty}};
        for (const auto &k : keys) {
            SCOPED_TRACE(k.first);
            fake.settings["wifi_passwd"] = k.first;
            fake.pipes["wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 scan_r"] = {{fixture(c.file), 0}};
            join_reason_state().attempt = -1;
            wifiDoConnect();
            EXPECT_EQ(k.second, join_reason_state().attempt);
        }
    }
}

}  // namespace
