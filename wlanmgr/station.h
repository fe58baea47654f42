// Station mode: wpa_supplicant and wpa_cli control, the connect procedure, and
// the station's address (DHCP client or static).
#pragma once

#include "scan_parse.h"
#include "supplicant_conf.h"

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

extern WifiDevList gm_devList;
extern WifiNodeConfig gm_curNodeConfig;
extern int gm_emptyScanCount;

void wifiClearDevList();
// Fills gm_devList from the supplicant's latest scan; 0, or -1 (list empty).
int wifiScan(WifiDevList *list);
int wifiReconfigure();
int wifiConnectStatus();
int wifiNetworkDisable(int id);
int wifiNetworkEnable(int id);
void wifiTermSupplicant();
void wifiStartSupplicant();

// The key text wpa_passphrase derives for ssid and passphrase into out
// (out_size bytes); 0, or -1 with out unchanged.
int wifiGetPsk(const char *ssid, const char *passphrase, char *out, size_t out_size);
void wifiSaveCurNodeConfig(const WifiNodeConfig &cfg);
// Scans, matches the configured SSID, writes the supplicant file and has the
// supplicant reload it: 0, or -1 when no network was written.
int wifiDoConnect();

void wifiStopDhcpc();
void wifiSetAddress();
void wifiDisable();
void wifiEnable();
