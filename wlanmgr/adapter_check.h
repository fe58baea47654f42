// The adapter and link checks of the supervision loop: interface presence,
// the gateway probe, driver loading, the MAC address, update requests and
// low-power mode.
#pragma once

struct UsbWifiAdapter {
    char name[64];
    char usb_id[64];  // "vendor:product" as lsusb prints it
    char module[128];
};

int wifiCheckDeviceExist();
int wifiCheckMcast();
int WifiPingIp(const char *addr);
int WifiPingGw();
int wifiLinkCheck();
void wifiResetHaware();
int wifiCheckUpdate();
void wifiWaitLowPower();
int wifiGetMac();
void wifiLoadDriver();
