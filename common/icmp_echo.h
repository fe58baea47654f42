// ICMP echo messages as both probers build and read them: a request, and the
// identifier and sequence number of a reply found behind its IPv4 header.
// Pure functions over bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "icmp_checksum.h"

constexpr int kIcmpEchoRequestType = 8;
constexpr int kIcmpEchoReplyType = 0;
constexpr size_t kIcmpHeaderLen = 8;
constexpr size_t kIpv4HeaderMin = 20;

// Fills the first 8 bytes of pkt (len >= 8: header and whatever payload the
// caller already put after it) as an echo request with ident and seq in
// memory order as given, and the checksum over all len bytes.
void icmp_echo_request(uint8_t *pkt, size_t len, uint16_t ident, uint16_t seq);

struct IcmpEchoReply {
    size_t ip_header_len;  // where the ICMP message starts
    uint32_t source;       // the IPv4 source, bytes in memory order
    uint16_t ident;        // as sent (memory order)
    uint16_t seq;
};

// Reads a raw socket's packet of n bytes (IPv4 header first): true when it
// holds an echo reply whose header, and at least min_icmp bytes of ICMP
// message (>= 8), lie within the n bytes. Nothing outside them is read.
bool icmp_echo_reply_parse(const uint8_t *buf, size_t n, size_t min_icmp, IcmpEchoReply *out);
