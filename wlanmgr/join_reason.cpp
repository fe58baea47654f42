#include "join_reason.h"

#include <string.h>

#include "log.h"
#include "settings.h"
#include "status_keys.h"

const char *const kWifiJoinKey = "WIFI_STA_REASON";

namespace {

WifiJoinState g_join = {kJoinOk, 0};

const struct {
    const char *text;
    const char *why;
} kReasons[] = {
    {"0", "nothing in the way (joined with an address, or joining)"},
    {"not_found", "the configured network is not in the scan"},
    {"unsupported_security", "the network's security is not supported (enterprise, OWE or WEP)"},
    {"key_refused", "wifi_passwd gives no key (8 to 63 characters or 64 hex digits)"},
    {"rejected", "the network turns the station away (wrong key?)"},
    {"no_address", "joined, but no address (no DHCP answer)"},
};

int reason_index(int reason) {
    return reason < 0 || reason >= static_cast<int>(sizeof kReasons / sizeof kReasons[0]) ? 0 : reason;
}

}  // namespace

WifiJoinState &join_reason_state() { return g_join; }

const char *wifiJoinReasonText(int reason) { return kReasons[reason_index(reason)].text; }

int wifiAttemptReason(const WifiDevNode *node, const WifiNodeConfig &cand) {
    if (!node) return kJoinNotFound;
    switch (node->key_mgmt_type) {
    case kWifiKeyMgmtOpen:
        // Methods offered, none of them one the file can name (enterprise,
        // OWE); without any (an empty flags column) the network is open.
        return node->akm & kWifiAkmOther ? kJoinUnsupported : kJoinOk;
    case kWifiKeyMgmtWep:
        return kJoinUnsupported;
    case kWifiKeyMgmtPsk:
        return cand.psk[0] ? kJoinOk : kJoinKeyRefused;
    case kWifiKeyMgmtSae:
        return cand.sae_password[0] ? kJoinOk : kJoinKeyRefused;
    default:  // no security bracket: an open network
        return kJoinOk;
    }
}

int wifiStatusHasAddress(const std::string &reply) {
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t nl = reply.find('\n', pos);
        size_t end = nl == std::string::npos ? reply.size() : nl;
        // A whole line: a network's name, printed earlier, may hold the text.
        if (reply.compare(pos, 11, "ip_address=") == 0 && end - pos > 11) return 1;
        pos = end + 1;
    }
    return 0;
}

int wifiJoinAfterAttempt(int *attempts, int attempt) {
    if (attempt == kJoinUnknown) return kJoinUnknown;
    if (attempt != kJoinOk) {
        *attempts = 0;
        return attempt;
    }
    if (*attempts < kJoinRejectAfter) ++*attempts;
    return *attempts >= kJoinRejectAfter ? kJoinRejected : kJoinOk;
}

void wifiReportJoin(int reason) {
    const char *text = wifiJoinReasonText(reason);
    const char *cur = settings_get(kWifiJoinKey);
    if (cur && strcmp(cur, text) == 0) return;
    wifiPublish(kWifiJoinKey, text);
    print_gated("wlanmgr %s=%s: %s\n", kWifiJoinKey, text, kReasons[reason_index(reason)].why);
}

void wifiJoinAttempted() {
    int reason = wifiJoinAfterAttempt(&g_join.attempts, g_join.attempt);
    if (reason != kJoinUnknown) wifiReportJoin(reason);
}

void wifiClearJoin() {
    g_join.attempts = 0;
    const char *cur = settings_get(kWifiJoinKey);
    if (!cur || strcmp(cur, "0") == 0) return;
    wifiPublish(kWifiJoinKey, "0");
    print_gated("wlanmgr %s=0: station stopped\n", kWifiJoinKey);
}
