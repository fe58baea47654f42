// Carrying out a request: a shell command line, or the Wi-Fi state query.
#pragma once

// Runs text with /bin/sh -c and waits for it. Returns its exit status; a
// command killed by a signal gives 128 + the signal number, as the shell
// reports it; -1 when the shell could not be started.
int command_run_shell(const char *text);

// Runs `wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status` (argument vector,
// found on PATH) and answers kWifiConnected or kWifiNotConnected. wpa_cli gets
// kWifiStatLimitMs to finish; past that it is killed and the answer is 0, so a
// hung wpa_cli cannot stall the requests queued behind it.
int command_wifi_stat();
constexpr int kWifiStatLimitMs = 1500;

// Exit code of a wait status as the shell would show it ($?). Pure.
int command_exit_code(int wait_status);
