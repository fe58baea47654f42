// Control of the uplinks' DHCP clients (udhcpc): release (SIGUSR2) and the
// renew sequence (release, then renew with SIGUSR1).
#pragma once

// Release (SIGUSR2), then renew (SIGUSR1) to one DHCP client once it has
// taken the release (/proc: not pending, asleep again), polled every 1 ms for
// at most 100 ms; 100 ms when /proc does not show the process.
void dhcp_renew(int pid);
// "udhcpc -i %s -p /tmp/run/udhcpc.pid" with the 4G module's interface.
void cellular_dhcp_pattern(char *buf, int size);

// Release to the Wi-Fi or the wired client when that uplink uses DHCP.
void ReleaseWifiDhcp();
void ReleaseNetDhcp();
// Release, or the renew sequence, to the cellular client: only when the
// process table and the pid file name the same process.
void Release4GDhcp();
void reset4GDhcp();
// The renew sequence to the wired DHCP client, if one runs.
void renewWiredLease();
