// wlanmgr's process-wide state under the names its documents give, all in one
// place. Everything else a module keeps between calls lives in that module's
// own struct (WifiLoopState, WifiApState, WifiJoinState, IcmpProber).
#pragma once

#include "adapter_check.h"
#include "scan_parse.h"
#include "supplicant_conf.h"

// "wifi_enable" as read at the start of every cycle; nonzero: Wi-Fi on.
extern int gm_wifiEnable;
// 1 when "wifi_connect_type" read at the start of the cycle is 2 (access point).
extern int gm_wifiApEnable;
// Scans in a row that found no network at all: kept by wifiDoConnect, compared
// with the limit and reset by the station branch.
extern int gm_emptyScanCount;
// The networks of the latest scan (wifiScan, wifiDoConnect).
extern WifiDevList gm_devList;
// The network last written to the supplicant file (wifiSaveCurNodeConfig).
extern WifiNodeConfig gm_curNodeConfig;
// The supported USB adapters, searched in this order (gm_usbWifiTableSize rows).
extern const UsbWifiAdapter gm_usbWifiTable[];
extern const int gm_usbWifiTableSize;
