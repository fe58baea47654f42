// The SNTP packet (RFC 4330 over the RFC 1305 header; every field big-endian)
// and the NTP <-> Unix time conversions. Pure functions over bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

constexpr size_t kNtpPacketSize = 48;
// Seconds from 1900-01-01 (NTP era 0) to 1970-01-01.
constexpr uint32_t kNtpUnixOffset = 2208988800u;

struct NtpStamp {
    uint32_t sec;   // seconds since 1900, modulo 2^32
    uint32_t frac;  // 1/2^32 s
};

// u microseconds (below one million) as a 32-bit fraction of a second.
uint32_t ntp_frac_from_usec(uint32_t usec);
// A 32-bit fraction as microseconds (0 to 999999).
uint32_t ntp_usec_from_frac(uint32_t frac);
NtpStamp ntp_stamp_from_unix(const struct timeval *tv);
// Seconds minus the 1900->1970 offset modulo 2^32: era 0 up to 2036, then
// era 1, so every result lies between 1970 and 2106 (time_t is 64-bit on
// every target, also 32-bit ones).
void ntp_stamp_to_unix(NtpStamp stamp, struct timeval *tv);

// A client request: LI 0, version 3, mode 3, stratum 0, poll 4, precision
// -6 (bytes 1B 00 04 FA), root delay and dispersion 1.0, the transmit stamp.
void ntp_request_build(uint8_t out[kNtpPacketSize], NtpStamp transmit);
// The transmit timestamp (bytes 40 to 47) of a packet.
NtpStamp ntp_transmit_stamp(const uint8_t pkt[kNtpPacketSize]);

// Why a reply may not set the clock. kNtpReplyOk: it may.
enum NtpReplyVerdict {
    kNtpReplyOk,
    kNtpReplyShort,         // fewer than 48 bytes
    kNtpReplyNotServer,     // mode other than 4
    kNtpReplyBadVersion,    // version outside 1 to 4
    kNtpReplyUnsynced,      // leap indicator 3: the server's clock is not synchronised
    kNtpReplyBadStratum,    // stratum outside 1 to 15 (0 is a kiss-o'-death)
    kNtpReplyNoTransmit,    // transmit timestamp zero
    kNtpReplyNoRequest,     // nothing was sent on this socket yet
    kNtpReplyWrongOrigin,   // originate is not our last transmit timestamp
};
const char *ntp_reply_verdict_to_string(NtpReplyVerdict v);

// Checks a received datagram of len bytes against the transmit stamp of the
// last request sent on the socket (null when none was sent), in the order
// listed above.
NtpReplyVerdict ntp_reply_check(const uint8_t *buf, size_t len, const NtpStamp *last_sent);
