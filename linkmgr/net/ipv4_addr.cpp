/*
 * Converts IPv4 addresses between dotted text and four octets, and masks them octet by octet.
 */
#include "ipv4_addr.h"

#include <stdio.h>
#include <string.h>

#include "validate.h"

bool ipv4_parse(const char *text, Ipv4 *out) {
    // Checked up front, so the loop below needs no error path and *out stays untouched on failure.
    if (!is_ipv4_dotted(text)) return false;
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        unsigned v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned>(*p++ - '0');
        out->o[i] = static_cast<unsigned char>(v);
        if (*p == '.') p++;
    }
    return true;
}

void ipv4_format(const Ipv4 &a, char out[kIpv4TextLen]) {
    snprintf(out, kIpv4TextLen, "%u.%u.%u.%u", a.o[0], a.o[1], a.o[2], a.o[3]);
}

Ipv4 ipv4_from_route_field(uint32_t field) {
    Ipv4 a;
    // Copied as bytes, so the result does not depend on the host's byte order.
    memcpy(a.o, &field, 4);
    return a;
}

Ipv4 ipv4_network(const Ipv4 &addr, const Ipv4 &mask) {
    Ipv4 n;
    for (int i = 0; i < 4; i++) n.o[i] = addr.o[i] & mask.o[i];
    return n;
}
