// Station mode: wpa_supplicant and wpa_cli control, the connect procedure, and
// the station's address (DHCP client or static).
#pragma once

#include "scan_parse.h"
#include "supplicant_conf.h"
#include "wlanmgr_state.h"

#include <string>

// Codes of wifiConnectStatus.
enum {
    kWifiStatusFailed = -1,
    kWifiDisconnected = 0,
    kWifiScanning = 1,
    kWifiCompleted = 2,
    kWifiInactive = 4,
    kWifiOtherState = 5,
    kWifiAssociating = 6,
};

// Station's default gateway when "wifi_static_gw" is unset: routed to and probed.
extern const char *const kWifiStaticGwDefault;  // "192.168.0.1"

void wifiClearDevList();
// Fills gm_devList from the supplicant's latest scan; 0, or -1 (list empty).
int wifiScan(WifiDevList *list);
int wifiReconfigure();
// The state code of `wpa_cli status` output (pure): 0, 1, 2, 4, 6, or 5 for
// any other state and for output without a state line.
int wifiStatusCode(const std::string &out);
// The supplicant's state code; the STATUS text it was read from goes to
// *reply when given. -1 also when the control socket is refused (not
// trusted, or its calls fail): then no wpa_cli runs either.
int wifiConnectStatus(std::string *reply = nullptr);
int wifiNetworkDisable(int id);
int wifiNetworkEnable(int id);
// Asks the supplicant for a scan ("scan"): 0, or -1 if wpa_cli cannot start.
int wifiRequestScan();
void wifiTermSupplicant();
// Replaces /tmp/wpa_supplicant.conf by the template, then starts the supplicant.
void wifiStartSupplicant();
// 1 when a /proc/<pid>/comm text (with or without its line end) names the
// supplicant: the process's own name is wpa_supplicant, whatever its arguments say.
int wifiIsSupplicantComm(const std::string &comm);
// The first running supplicant's pid, 0 when none: by process name, root's
// and of wlanmgr's own pid namespace (proc_is_own_root).
int wifiSupplicantPid();

// 1 when wpa_passphrase takes the passphrase: 8 to 63 characters, no control character.
int wifiPassphraseUsable(const char *passphrase);

// 1 when key is exactly 64 hex digits: the raw key (PSK) itself.
int wifiIsRawPsk(const char *key);

// The key text wpa_passphrase derives for ssid and passphrase into out
// (out_size bytes), or a raw key as it is (no tool started); 0, or -1 with
// out unchanged.
int wifiGetPsk(const char *ssid, const char *passphrase, char *out, size_t out_size);
void wifiSaveCurNodeConfig(const WifiNodeConfig &cfg);
// The network to write for a matched node: key management, ciphers and the
// key (wpa_passphrase's for PSK methods, the passphrase itself for SAE).
void wifiBuildNodeConfig(const WifiDevNode &node, const char *ssid, const char *passwd,
                         WifiNodeConfig *cand);
// Scans, matches the configured SSID, writes the supplicant file and has the
// supplicant reload it: 0, or -1 when no network was written.
int wifiDoConnect();

void wifiStopDhcpc();
void wifiSetAddress();
void wifiDisable();
void wifiEnable();
