// Parsing of the supplicant's scan results ("wpa_cli ... scan_r"): one line per
// network, tab-separated BSSID, frequency, signal level, flags and SSID.
// Pure functions over text; every field is cut to its buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum {
    kWifiMaxNodes = 100,
    kWifiBssidMax = 39,   // characters, both bssid and ssid
    kWifiFreqMax = 9,     // column texts
    kWifiLevelMax = 9,
    // Room for what wpa_supplicant 2.10 prints: a WPA and an RSN bracket with
    // several methods, and a 32-byte name escaped as \xNN (128 characters).
    kWifiFlagsMax = 255,
    kWifiTokenMax = 9,    // one token of the flags text
    kWifiScanLineMax = 511,
};

// Codes of WifiDevNode::key_mgmt_type.
enum : uint32_t {
    kWifiKeyMgmtUnset = 0,
    kWifiKeyMgmtOpen = 1,  // open or unrecognised (EAP, OWE, ...)
    kWifiKeyMgmtPsk = 2,   // some PSK method is offered
    kWifiKeyMgmtWep = 4,
    kWifiKeyMgmtSae = 8,   // SAE without any PSK method (WPA3-Personal only)
};

// Bits of WifiDevNode::akm: the key management methods of the chosen bracket
// that the supplicant file can name, and one for any other.
enum : uint32_t {
    kWifiAkmPsk = 1,
    kWifiAkmPskSha256 = 2,
    kWifiAkmFtPsk = 4,
    kWifiAkmSae = 8,
    kWifiAkmFtSae = 16,
    kWifiAkmOther = 32,  // a method the file cannot name (EAP, OWE, FILS, unknown)
};

struct WifiDevNode {
    char bssid[kWifiBssidMax + 1];
    char ssid[kWifiBssidMax + 1];
    uint32_t auth_type;      // 0 not set, 1 WEP, 2 WPA, 3 WPA2
    uint32_t key_mgmt_type;  // kWifiKeyMgmt*
    uint32_t cipher_type;    // 0 not set or unrecognised, 1 TKIP, 2 CCMP, 3 TKIP+CCMP
    int32_t frequency;
    int32_t signal_level;
    uint32_t akm;            // kWifiAkm* bits
};

struct WifiDevList {
    WifiDevNode dev_node[kWifiMaxNodes];
    int num;
};

// The proto token's code; a null or unknown token gives 2.
uint32_t wifiAuthType(const char *token);

// Security of a flags text such as "[WPA2-PSK-CCMP][ESS]" into node: auth_type,
// key_mgmt_type, akm and cipher_type. The RSN bracket ("WPA2-", "RSN-") wins
// over a WPA bracket; one bracket reads "[proto-methods-ciphers(-modifiers)]",
// methods and ciphers each joined by "+", in either order, and method names may
// hold hyphens themselves ("PSK-SHA256").
void wifiParseFlags(const char *flags, WifiDevNode *node);

// Undoes wpa_cli's escaping of a name into out (size bytes, NUL-terminated, cut
// to fit): \" \\ \e \n \r \t, \xNN (one or two hex digits) and octal \NNN;
// any other escaped character stands for itself.
void wifiDecodeSsid(const char *text, size_t len, char *out, size_t size);

// One result line (its line end included or not) into node, which is cleared first.
void wifiParseScanLine(const char *line, WifiDevNode *node);

// The whole output of the scan command: the header line is dropped, every
// further non-empty line fills the next node (at most kWifiMaxNodes; longer
// lines are cut at kWifiScanLineMax characters). Sets list->num and returns
// the highest signal level seen, or -99 when none is higher.
int wifiParseScanOutput(const std::string &output, WifiDevList *list);
