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
    kWifiFlagsMax = 63,
    kWifiTokenMax = 9,    // one token of the flags text
    kWifiScanLineMax = 127,
};

struct WifiDevNode {
    char bssid[kWifiBssidMax + 1];
    char ssid[kWifiBssidMax + 1];
    uint32_t auth_type;      // 0 not set, 1 WEP, 2 WPA, 3 WPA2
    uint32_t key_mgmt_type;  // 0 not set, 1 open or unrecognised, 2 PSK, 4 WEP
    uint32_t cipher_type;    // 0 not set, 1 TKIP or unrecognised, 2 CCMP, 3 TKIP+CCMP
    int32_t frequency;
    int32_t signal_level;
};

struct WifiDevList {
    WifiDevNode dev_node[kWifiMaxNodes];
    int num;
};

// Token maps; a null token gives the default (2, 1, 1).
uint32_t wifiAuthType(const char *token);
uint32_t wifiKeyMgmtType(const char *token);
uint32_t wifiCipherType(const char *token);

// Security of a flags text such as "[WPA2-PSK-CCMP][ESS]" into node.
void wifiParseFlags(const char *flags, WifiDevNode *node);

// 1 when text holds a backslash followed by 'x' before its last two characters.
int wifiHasHexEscape(const char *text);
// Decodes backslash groups of four ("\x41" -> 'A') into out (size bytes,
// NUL-terminated, cut to fit); a group cut short by the end is dropped.
void wifiDecodeSsid(const char *text, size_t len, char *out, size_t size);

// One result line (its line end included or not) into node, which is cleared first.
void wifiParseScanLine(const char *line, WifiDevNode *node);

// The whole output of the scan command: the header line is dropped, every
// further non-empty line fills the next node (at most kWifiMaxNodes; longer
// lines are cut at kWifiScanLineMax characters). Sets list->num and returns
// the highest signal level seen, or -99 when none is higher.
int wifiParseScanOutput(const std::string &output, WifiDevList *list);
