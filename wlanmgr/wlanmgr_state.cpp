#include "wlanmgr_state.h"

int gm_wifiEnable = 0;
int gm_wifiApEnable = 0;
int gm_emptyScanCount = 0;
WifiDevList gm_devList;
WifiNodeConfig gm_curNodeConfig;

const UsbWifiAdapter gm_usbWifiTable[] = {
    {"RTL8821CU", "0bda:c820", "/lib/modules/8821cu.ko"},
    {"RTL8188FU", "0bda:f179", "/lib/modules/8188fu.ko"},
};
const int gm_usbWifiTableSize = sizeof gm_usbWifiTable / sizeof gm_usbWifiTable[0];
