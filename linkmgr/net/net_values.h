// Settings values in the form the uplink selection may put them into command
// lines: gateways and addresses only as dotted quads, interface names only as
// plain names. Anything else counts as unset.
#pragma once

#include "ipv4_addr.h"

// Interface name buffers: 15 characters plus NUL.
constexpr int kIfNameLen = 16;

// Copies key's value to out when it is a dotted-quad IPv4 address.
bool net_setting_ipv4(const char *key, char out[kIpv4TextLen]);
// key's value when it is a dotted quad, else def (which must be one).
void net_setting_ipv4_default(const char *key, const char *def, char out[kIpv4TextLen]);
// The 4G module's interface: "module_interface" when it is a plain
// interface name, else "usb0".
void module_interface_name(char out[kIfNameLen]);
// The cellular uplink's interface: the 4G module's when wan_dial is 2, else "ppp0".
void cellular_interface_name(int wan_dial, char out[kIfNameLen]);
