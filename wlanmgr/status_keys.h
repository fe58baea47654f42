// Keys wlanmgr publishes every cycle ("wireless_mac", "WIFI_AP_STATUS").
#pragma once

// Writes key = value unless the store already holds exactly that value. A
// write moves the store's change counter, which empties every reader's cache
// and wakes every program that waits for a change: an idle cycle writes nothing.
int wifiPublish(const char *key, const char *value);
