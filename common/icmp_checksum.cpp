#include "icmp_checksum.h"

#include <string.h>

uint16_t InternetChecksum(const void *buf, size_t len) {
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    uint32_t sum = 0;
    while (len > 1) {
        uint16_t word;
        memcpy(&word, p, 2);
        sum += word;
        p += 2;
        len -= 2;
    }
    if (len == 1) {
        uint16_t word = 0;
        memcpy(&word, p, 1);
        sum += word;
    }
    // RFC 1071: fold the carries back in (twice covers every case).
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}
