// Link probes of the uplink selection: carrier, addresses, default gateway.
#pragma once

// Output buffers of GetNetPara: 32 bytes each.
constexpr int kNetParaLen = 32;
// Interface list entries GetNetPara looks at (768 bytes on the device).
constexpr int kIfListEntries = 24;

// 1 when ifname's flags show IFF_RUNNING, else 0 (also on any error).
int checkLinkUp(const char *ifname);
// Address, netmask and default gateway texts and the 6 MAC bytes of ifname
// into the caller's 32-byte buffers. Returns how many interface-list entries
// carry that name (0: no IPv4 address, or an error).
int GetNetPara(char *ip_addr, char *ip_mask, char *ip_gateway, unsigned char *mac,
               const char *ifname);
// The gateway of the first default route in /proc/net/route (any interface)
// as dotted text, "" when none. 0, or -1 when the table cannot be read.
int get_default_gw(char *ip_gateway);
// 1 once path exists: tested at once and after each of 5 pauses of 5 s.
int wait_file_exist(const char *path);
