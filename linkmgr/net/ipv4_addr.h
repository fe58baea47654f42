// IPv4 addresses as four octets in written order, and their dotted text.
#pragma once

#include <stdint.h>

struct Ipv4 {
    unsigned char o[4];
};

// Dotted text buffers: "255.255.255.255" plus NUL.
constexpr int kIpv4TextLen = 16;

// Parses a dotted quad as is_ipv4_dotted accepts it (decimal octets without
// leading zeros). false for anything else.
bool ipv4_parse(const char *text, Ipv4 *out);
void ipv4_format(const Ipv4 &a, char out[kIpv4TextLen]);
// A 32-bit field of the kernel's route table: its bytes in memory order are
// the octets in written order.
Ipv4 ipv4_from_route_field(uint32_t field);
// address AND netmask.
Ipv4 ipv4_network(const Ipv4 &addr, const Ipv4 &mask);
