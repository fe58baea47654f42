/*
 * Builds SNTP requests, judges replies and converts between NTP stamps and Unix time. Words are
 * put together by shifts, so neither the host's byte order nor the buffer's alignment matters. The
 * caller has to keep the transmit stamp of its request, because ntp_reply_check compares it with
 * the reply's originate field. ntp_transmit_stamp and ntp_stamp_to_unix check nothing themselves,
 * so the verdict must come before their results are used.
 */
#include "ntp_packet.h"

#include <string.h>

// NTP times run to 2106; a 32-bit time_t turns everything from 2038-01-19 on
// into dates before 1970. 32-bit builds need glibc's _TIME_BITS=64.
static_assert(sizeof(time_t) >= 8, "time_t must hold times past 2038");

namespace {

uint32_t get_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Byte offsets into the packet; a stamp takes 8 bytes, seconds first.
constexpr size_t kOffRootDelay = 4;
constexpr size_t kOffRootDispersion = 8;
constexpr size_t kOffOriginate = 24;
constexpr size_t kOffTransmit = 40;
constexpr uint32_t kFixedOne = 0x00010000;  // 1.0 in 16.16 fixed point
constexpr uint32_t kClientWord = 0x1B0004FA;  // LI 0, VN 3, mode 3; stratum 0; poll 4; precision -6

NtpStamp get_stamp(const uint8_t *p) { return {get_be32(p), get_be32(p + 4)}; }

}  // namespace

// Needs usec below 1000000, or the 32-bit products can wrap. 500000 gives 2147000000 + 483642 =
// 2147483642, 6 short of the exact half, 2^31.
uint32_t ntp_frac_from_usec(uint32_t usec) {
    // 2^32 / 10^6 = 4294.967296 ~ 4294 + 1981/2048 (off by less than 0.01 ppm).
    return usec * 4294u + ((usec * 1981u) >> 11);
}

// For one half, 2^31, this is 524288 - 759 * 32 = 500000. The largest fraction gives 1048575 - 759
// * 64 = 999999, so the result never reaches a full second.
uint32_t ntp_usec_from_frac(uint32_t frac) {
    // 10^6 / 2^32 = 1/4096 - 759/2^26, with the second term rounded.
    return (frac >> 12) - 759u * (((frac >> 10) + 32768u) >> 16);
}

NtpStamp ntp_stamp_from_unix(const struct timeval *tv) {
    NtpStamp s;
    // The sum is made in 64 bits and then cut to 32: Unix second 2085978496 gives exactly 2^32 and
    // is stored as 0, the start of era 1.
    s.sec = static_cast<uint32_t>(static_cast<uint64_t>(tv->tv_sec) + kNtpUnixOffset);
    s.frac = ntp_frac_from_usec(static_cast<uint32_t>(tv->tv_usec));
    return s;
}

void ntp_stamp_to_unix(NtpStamp stamp, struct timeval *tv) {
    // The unsigned subtraction undoes that wrap: sec 0 becomes 2085978496, in 2036. Widening from
    // unsigned keeps the value positive.
    tv->tv_sec = static_cast<time_t>(static_cast<uint32_t>(stamp.sec - kNtpUnixOffset));  // 1970..2106
    tv->tv_usec = static_cast<suseconds_t>(ntp_usec_from_frac(stamp.frac));
}

void ntp_request_build(uint8_t out[kNtpPacketSize], NtpStamp transmit) {
    // Clears the fields not written below, such as the reference, originate and receive stamps.
    memset(out, 0, kNtpPacketSize);
    put_be32(out, kClientWord);
    put_be32(out + kOffRootDelay, kFixedOne);
    put_be32(out + kOffRootDispersion, kFixedOne);
    put_be32(out + kOffTransmit, transmit.sec);
    put_be32(out + kOffTransmit + 4, transmit.frac);
}

NtpStamp ntp_transmit_stamp(const uint8_t pkt[kNtpPacketSize]) { return get_stamp(pkt + kOffTransmit); }

const char *ntp_reply_verdict_to_string(NtpReplyVerdict v) {
    switch (v) {
    case kNtpReplyOk: return "ok";
    case kNtpReplyShort: return "shorter than 48 bytes";
    case kNtpReplyNotServer: return "not a server reply";
    case kNtpReplyBadVersion: return "bad version";
    case kNtpReplyUnsynced: return "server not synchronised";
    case kNtpReplyBadStratum: return "bad stratum";
    case kNtpReplyNoTransmit: return "no transmit timestamp";
    case kNtpReplyNoRequest: return "no request sent";
    case kNtpReplyWrongOrigin: return "originate does not match our request";
    }
    return "?";
}

NtpReplyVerdict ntp_reply_check(const uint8_t *buf, size_t len, const NtpStamp *last_sent) {
    // Must come first: the reads below reach up to byte 47.
    if (len < kNtpPacketSize) return kNtpReplyShort;
    // The first byte packs three fields: 0x24 is leap 0, version 4, mode 4.
    unsigned leap = buf[0] >> 6;
    unsigned version = (buf[0] >> 3) & 7;
    unsigned mode = buf[0] & 7;
    unsigned stratum = buf[1];
    if (mode != 4) return kNtpReplyNotServer;
    if (version < 1 || version > 4) return kNtpReplyBadVersion;
    if (leap == 3) return kNtpReplyUnsynced;
    if (stratum < 1 || stratum > 15) return kNtpReplyBadStratum;
    NtpStamp xmt = get_stamp(buf + kOffTransmit);
    if (xmt.sec == 0 && xmt.frac == 0) return kNtpReplyNoTransmit;
    // Has to precede the originate comparison, which dereferences last_sent.
    if (!last_sent) return kNtpReplyNoRequest;
    // RFC 4330 section 5: the server copies our transmit timestamp into
    // originate; anything else is a stale, stray or forged reply.
    NtpStamp org = get_stamp(buf + kOffOriginate);
    // Both words must match bit for bit, so the caller must keep the stamp as sent; one rebuilt
    // from microseconds may differ in its low bits.
    if (org.sec != last_sent->sec || org.frac != last_sent->frac) return kNtpReplyWrongOrigin;
    return kNtpReplyOk;
}
