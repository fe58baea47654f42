// Carrying out a request: a shell command line, or the Wi-Fi state query.
#pragma once

// Runs text with /bin/sh -c and waits for it. Returns its exit status; a
// command killed by a signal gives 128 + the signal number, as the shell
// reports it; -1 when the shell could not be started.
int command_run_shell(const char *text);

// Asks the supplicant's control socket /tmp/run/wpa_supplicant/wlan0 for
// "STATUS" and answers kWifiConnected or kWifiNotConnected from the reply.
// Without a socket it may ask (none, stale, not root's) it runs
// `wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status` (argument vector, found
// on PATH) instead. Either gets kWifiStatLimitMs: a silent supplicant, or a
// wpa_cli still running then (it is killed), gives 0, so a hung one cannot
// stall the requests queued behind it.
int command_wifi_stat();
constexpr int kWifiStatLimitMs = 1500;

// Exit code of a wait status as the shell would show it ($?). Pure.
int command_exit_code(int wait_status);
