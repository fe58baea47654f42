// Why the station cannot join its network, published beside the station's
// other keys as "WIFI_STA_REASON" so a front end can show it. Decided from
// what each cycle reads anyway: the scan results of a connect attempt, the
// key derivation and the supplicant's STATUS reply.
#pragma once

#include <string>

#include "scan_parse.h"
#include "supplicant_conf.h"

extern const char *const kWifiJoinKey;  // "WIFI_STA_REASON"

enum {
    kJoinUnknown = -1,     // an attempt that told nothing: the key is left as it is
    kJoinOk = 0,           // "0": nothing in the way: joined with an address, or joining
    kJoinNotFound,         // "not_found": the configured network is not in the scan
    kJoinUnsupported,      // "unsupported_security": enterprise (EAP), OWE, WEP
    kJoinKeyRefused,       // "key_refused": no key could be made of wifi_passwd
    kJoinRejected,         // "rejected": written with its key, yet never joined
    kJoinNoAddress,        // "no_address": joined, but no address (no DHCP answer)
};

// Failed connect attempts in a row before a network written with its key
// counts as rejected: each attempt rewrites the network and has the supplicant
// reload it, so this many full tries in a row have failed.
constexpr int kJoinRejectAfter = 3;

// What the join reason keeps between cycles.
struct WifiJoinState {
    // The outcome of wifiDoConnect's latest attempt: kJoinOk when the network
    // was written with all it needs, else kJoinNotFound, kJoinUnsupported or
    // kJoinKeyRefused; kJoinUnknown for the first empty scan (a supplicant just
    // started has scanned nothing yet).
    int attempt;
    // Attempts in a row that wrote a usable network (wifiJoinAfterAttempt).
    int attempts;
};

// The process's one join state.
WifiJoinState &join_reason_state();

const char *wifiJoinReasonText(int reason);

// Pure: the outcome of an attempt from the matched node (null: not found) and
// the network built for it.
int wifiAttemptReason(const WifiDevNode *node, const WifiNodeConfig &cand);

// Pure: 1 when a STATUS reply holds an "ip_address=" line with a value.
int wifiStatusHasAddress(const std::string &reply);

// Pure: the reason after one more connect attempt with outcome `attempt`;
// *attempts counts the attempts in a row that wrote a usable network.
// kJoinUnknown changes nothing and gives kJoinUnknown.
int wifiJoinAfterAttempt(int *attempts, int attempt);

// Publishes reason (a write and one message only when the stored value
// changes).
void wifiReportJoin(int reason);
// After wifiDoConnect: publishes what stands in the way ("0" while an attempt
// that may still succeed is under way).
void wifiJoinAttempted();
// The station is not running (off or access point): the attempt count restarts
// and a reason left from it is cleared; nothing is written when there is none.
void wifiClearJoin();
