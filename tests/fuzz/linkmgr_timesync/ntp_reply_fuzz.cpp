// Checks arbitrary datagrams as SNTP replies against a request stamp taken
// from the input's first bytes; an accepted reply must satisfy every rule,
// and its transmit time must convert to a time within one second.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ntp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    NtpStamp sent;
    memcpy(&sent.sec, data, 4);
    memcpy(&sent.frac, data + 4, 4);
    const uint8_t *buf = data + 8;
    size_t len = size - 8;
    NtpReplyVerdict v = ntp_reply_check(buf, len, (data[0] & 1) ? &sent : nullptr);
    if (!ntp_reply_verdict_to_string(v)) abort();
    if (v != kNtpReplyOk) return 0;
    if (len < kNtpPacketSize || (buf[0] & 7) != 4 || buf[1] == 0 || buf[1] > 15 ||
        (buf[0] >> 6) == 3)
        abort();
    struct timeval tv;
    ntp_stamp_to_unix(ntp_transmit_stamp(buf), &tv);
    if (tv.tv_usec < 0 || tv.tv_usec >= 1000000 || tv.tv_sec < 0 || tv.tv_sec > 0xFFFFFFFFll)
        abort();
    return 0;
}
