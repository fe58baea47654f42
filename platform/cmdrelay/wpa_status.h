// Reading of `wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status` output.
#pragma once

#include <stddef.h>

// Answer to "GET_WIFI_STAT": the station is connected and usable as uplink.
constexpr int kWifiConnected = 2;
// Any other state.
constexpr int kWifiNotConnected = 0;

// kWifiConnected when the output has the line "wpa_state=COMPLETED" (the
// station is associated); kWifiNotConnected otherwise. No address is asked
// for: linkmgr releases the Wi-Fi lease while another uplink is active and
// renews it when it activates Wi-Fi, so an associated station without an
// address is exactly the failover candidate it must see. Lines end with LF,
// optionally CR LF; only whole lines count, so "p2p_wpa_state=..." or a line
// cut off at len match nothing.
// Pure.
int wpa_status_parse(const char *buf, size_t len);
