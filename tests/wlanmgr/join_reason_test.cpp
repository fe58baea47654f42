// Why the station cannot join: the pure decisions over a matched node, the
// STATUS reply and the run of attempts.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "join_reason.h"
#include "scan_parse.h"

namespace {

WifiDevNode parsed(const char *flags) {
    WifiDevNode node;
    std::string line = std::string("02:00:00:00:01:00\t2437\t-30\t") + flags + "\tnet";
    wifiParseScanLine(line.c_str(), &node);
    return node;
}

// Flags as wpa_supplicant 2.10 prints them; the key fields as the connect
// procedure leaves them (empty: no key could be made).
TEST(JoinReason, AttemptByFlagsAndKey) {
    const struct {
        const char *flags;
        const char *psk;
        const char *sae;
        int reason;
    } cases[] = {
        {"[WPA2-EAP-CCMP][ESS]", "", "", kJoinUnsupported},
        {"[WPA2-EAP-CCMP][ESS]", "abc", "", kJoinUnsupported},
        {"[WPA-EAP-TKIP][WPA2-EAP-CCMP][ESS]", "", "", kJoinUnsupported},
        {"[WPA2-EAP-SUITE-B-192-GCMP-256][ESS]", "", "", kJoinUnsupported},
        {"[WPA2-FT/EAP-CCMP][ESS]", "", "", kJoinUnsupported},
        {"[WPA2-OWE-CCMP][ESS]", "", "", kJoinUnsupported},
        // An enterprise network that also offers PSK is joined with the PSK.
        {"[WPA2-EAP+PSK-CCMP][ESS]", "abc", "", kJoinOk},
        {"[WPA2-EAP+PSK-CCMP][ESS]", "", "", kJoinKeyRefused},
        {"[WPA2-PSK-CCMP][ESS]", "abc", "", kJoinOk},
        {"[WPA2-PSK-CCMP][ESS]", "", "", kJoinKeyRefused},
        {"[WPA2-PSK+SAE-CCMP][ESS]", "", "pass", kJoinKeyRefused},  // joined with PSK
        {"[WPA2-SAE-CCMP][ESS]", "", "password", kJoinOk},
        {"[WPA2-SAE-CCMP][ESS]", "", "", kJoinKeyRefused},
        {"[ESS]", "", "", kJoinOk},
        {"", "", "", kJoinOk},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.flags) + " psk=" + c.psk + " sae=" + c.sae);
        WifiDevNode node = parsed(c.flags);
        WifiNodeConfig cand;
        memset(&cand, 0, sizeof cand);
        snprintf(cand.psk, sizeof cand.psk, "%s", c.psk);
        snprintf(cand.sae_password, sizeof cand.sae_password, "%s", c.sae);
        EXPECT_EQ(c.reason, wifiAttemptReason(&node, cand));
    }
    WifiNodeConfig cand;
    memset(&cand, 0, sizeof cand);
    EXPECT_EQ(kJoinNotFound, wifiAttemptReason(nullptr, cand));
}

TEST(JoinReason, AddressLineOfStatusReply) {
    const struct {
        const char *reply;
        int address;
    } cases[] = {
        {"wpa_state=COMPLETED\nip_address=10.0.2.15\naddress=02:00:00:00:00:00\n", 1},
        {"wpa_state=COMPLETED\nip_address=10.0.2.15", 1},  // no line end
        {"wpa_state=COMPLETED\naddress=02:00:00:00:00:00\n", 0},
        {"wpa_state=COMPLETED\nip_address=\n", 0},
        // Only a whole line: the name comes first and may hold the text.
        {"ssid=ip_address=1.2.3.4\nwpa_state=COMPLETED\n", 0},
        {"ssid=x\nip_address=1.2.3.4\n", 1},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(c.address, wifiStatusHasAddress(c.reply));
    }
}

// A network written with its key that is still not joined after the third
// attempt in a row is rejected; any other outcome says itself and restarts the run.
TEST(JoinReason, RejectedAfterAttemptsInARow) {
    const struct {
        int attempt;
        int reason;
    } steps[] = {
        {kJoinOk, kJoinOk},       {kJoinOk, kJoinOk},           {kJoinOk, kJoinRejected},
        {kJoinOk, kJoinRejected}, {kJoinNotFound, kJoinNotFound}, {kJoinOk, kJoinOk},
        {kJoinOk, kJoinOk},       {kJoinKeyRefused, kJoinKeyRefused}, {kJoinOk, kJoinOk},
        // An attempt that told nothing neither counts nor breaks the run.
        {kJoinOk, kJoinOk},       {kJoinUnknown, kJoinUnknown}, {kJoinOk, kJoinRejected},
    };
    int attempts = 0;
    int i = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(s.reason, wifiJoinAfterAttempt(&attempts, s.attempt));
    }
    for (int r = kJoinOk; r <= kJoinNoAddress + 1; r++) EXPECT_NE(nullptr, wifiJoinReasonText(r));
    EXPECT_STREQ("0", wifiJoinReasonText(-1));
}

}  // namespace
