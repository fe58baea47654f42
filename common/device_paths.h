// Paths on the device that more than one program names: each is spelled here
// once.
#pragma once

// The command relay's listening socket.
constexpr char kCmdRelaySocket[] = "/tmp/cmdrelay";
// The supplicant's control sockets, one per interface.
constexpr char kWpaCtrlDir[] = "/tmp/run/wpa_supplicant";
// The running settings store's directory, where every write lands.
constexpr char kSettingsRunDir[] = "/tmp/nvram";
