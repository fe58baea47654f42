#include "icmp_echo.h"

#include <string.h>

void icmp_echo_request(uint8_t *pkt, size_t len, uint16_t ident, uint16_t seq) {
    pkt[0] = kIcmpEchoRequestType;
    pkt[1] = 0;
    pkt[2] = pkt[3] = 0;
    memcpy(pkt + 4, &ident, 2);
    memcpy(pkt + 6, &seq, 2);
    uint16_t sum = InternetChecksum(pkt, len);
    memcpy(pkt + 2, &sum, 2);
}

bool icmp_echo_reply_parse(const uint8_t *buf, size_t n, size_t min_icmp, IcmpEchoReply *out) {
    if (min_icmp < kIcmpHeaderLen) min_icmp = kIcmpHeaderLen;
    if (n < kIpv4HeaderMin) return false;
    size_t hlen = static_cast<size_t>(buf[0] & 0x0f) * 4;
    // A real header, followed by the whole part of the message the caller reads.
    if (hlen < kIpv4HeaderMin || hlen > n || n - hlen < min_icmp) return false;
    const uint8_t *icp = buf + hlen;
    if (icp[0] != kIcmpEchoReplyType) return false;
    out->ip_header_len = hlen;
    memcpy(&out->source, buf + 12, 4);
    memcpy(&out->ident, icp + 4, 2);
    memcpy(&out->seq, icp + 6, 2);
    return true;
}
