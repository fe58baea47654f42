// Access-point mode: hostapd on wlan0 with a dnsmasq DHCP service.
#pragma once

extern const char *const kWifiHostapdConf;  // "/etc/bsd_hostapd.conf"
extern const char *const kWifiDnsmasqConf;  // "/etc/dnsmasq.d/wifiap.conf"

void wifiApStart();
void wifiApNetStart();
void wifiApDisable();
void wifiApDhcpStop();
