// NTP request bytes, the NTP <-> Unix conversions and the reply checks.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "ntp_packet.h"

namespace {

// Pins the NTP wire format and time arithmetic to fixed numbers, with no socket or clock involved.
// The conversion tests check microseconds against 32-bit fractions, and Unix seconds against NTP
// seconds on both sides of the 2036 era change. The request test compares a built packet byte for
// byte. The reply test hands packets made by the helper here to the checker and compares verdicts;
// the helper fills in just the fields those cases vary and leaves the other bytes zero.
std::vector<uint8_t> reply(uint8_t lvm, uint8_t stratum, NtpStamp org, NtpStamp xmt) {
    std::vector<uint8_t> r(48, 0);
    r[0] = lvm;
    r[1] = stratum;
    // The words go out big-endian: k 0 and 1 land at bytes 24 to 31 (originate), k 2 and 3 at
    // bytes 40 to 47 (transmit). For k = 3, i = 0 the index is 40 + 4 + 0 = 44 and the shift is
    // 24, so the top byte of the transmit fraction comes first.
    const uint32_t w[4] = {org.sec, org.frac, xmt.sec, xmt.frac};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 4; i++) r[(k < 2 ? 24 : 40) + 4 * (k % 2) + i] = static_cast<uint8_t>(w[k] >> (24 - 8 * i));
    return r;
}

}  // namespace

// One microsecond is 4294.967296 fraction units. Multiplying by 4294 alone would give 2147000000
// for 500000, so the expected 2147483642 also demands the part after the point.
TEST(NtpConvert, FractionFromMicroseconds) {
    const struct {
        uint32_t usec, frac;
    } cases[] = {
        {0, 0},
        {1, 4294},
        {500000, 2147483642u},  // just below 2^31
        {999999, 4294962990u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.usec);
        EXPECT_EQ(c.frac, ntp_frac_from_usec(c.usec));
    }
}

TEST(NtpConvert, MicrosecondsFromFraction) {
    const struct {
        uint32_t frac, usec;
    } cases[] = {
        {0, 0},
        {0x40000000u, 250000},
        {0x80000000u, 500000},
        {0xFFFFFFFFu, 999999},  // the largest fraction: one microsecond short of a second
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frac);
        EXPECT_EQ(c.usec, ntp_usec_from_frac(c.frac));
    }
}

TEST(NtpConvert, BackConversionStaysWithinItsKnownStep) {
    // The shift-and-subtract form steps by 759 us: a round trip is off by at
    // most 380 us and never leaves the second.
    for (uint32_t u = 0; u < 1000000; u++) {
        uint32_t back = ntp_usec_from_frac(ntp_frac_from_usec(u));
        // A result of 1000000 or more would not be a valid tv_usec. ASSERT stops at the first bad
        // value instead of reporting up to a million of them.
        ASSERT_LT(back, 1000000u) << u;
        // Both values are unsigned, so the smaller is taken from the larger; the other way round
        // would wrap to a huge number.
        ASSERT_LE(back > u ? back - u : u - back, 380u) << u;
    }
}

TEST(NtpConvert, SecondsAcrossTheEras) {
    struct timeval tv = {1704067200, 250000};  // 2024-01-01 00:00:00.25 UTC
    NtpStamp s = ntp_stamp_from_unix(&tv);
    // 1704067200 + 2208988800, the seconds between 1900 and 1970.
    EXPECT_EQ(3913056000u, s.sec);
    struct timeval back;
    ntp_stamp_to_unix({3913056000u, 0x80000000u}, &back);
    EXPECT_EQ(1704067200, back.tv_sec);
    EXPECT_EQ(500000, back.tv_usec);
    // Era 1 starts 2036-02-07 06:28:16 UTC.
    ntp_stamp_to_unix({0, 0}, &back);
    EXPECT_EQ(2085978496, back.tv_sec);
    // Read as era 0 this second would lie just before 1970, so it counts as era 1: 2208988799 +
    // 2085978496 = 4294967295.
    ntp_stamp_to_unix({kNtpUnixOffset - 1, 0}, &back);
    EXPECT_EQ(4294967295, back.tv_sec);  // 2106-02-07 06:28:15
    tv.tv_sec = 2085978496 + 10;
    // 2085978506 + 2208988800 is 2^32 + 10, and the 32-bit field keeps the 10.
    EXPECT_EQ(10u, ntp_stamp_from_unix(&tv).sec);
}

TEST(NtpRequest, FixedHeaderAndTransmitStamp) {
    uint8_t req[48];
    // Filled with a non-zero pattern so that a byte the builder leaves unwritten fails the
    // comparison, even where zero is wanted.
    memset(req, 0xaa, sizeof req);
    ntp_request_build(req, {0x01020304u, 0x05060708u});
    const uint8_t want[48] = {0x1B, 0x00, 0x04, 0xFA, 0, 1, 0, 0, 0, 1, 0, 0,  // header, delay, dispersion
                              0, 0, 0, 0,                                        // reference id
                              0, 0, 0, 0, 0, 0, 0, 0,                            // reference
                              0, 0, 0, 0, 0, 0, 0, 0,                            // originate
                              0, 0, 0, 0, 0, 0, 0, 0,                            // receive
                              1, 2, 3, 4, 5, 6, 7, 8};                           // transmit
    EXPECT_EQ(0, memcmp(want, req, sizeof want));
    // The first four bytes as one big-endian word, 0x1B0004FA. 0x1B is leap 0, version 3, mode 3
    // (client).
    EXPECT_EQ(452986106u, static_cast<uint32_t>(req[0]) << 24 | req[1] << 16 | req[2] << 8 | req[3]);
    NtpStamp t = ntp_transmit_stamp(req);
    EXPECT_EQ(0x01020304u, t.sec);
    EXPECT_EQ(0x05060708u, t.frac);
}

// The first byte packs leap, version and mode in 2, 3 and 3 bits: 0xe4 is 11 100 100, so leap 3,
// version 4, mode 4.
TEST(NtpReply, Checks) {
    const NtpStamp sent = {3913056000u, 0x12345678u};
    const NtpStamp xmt = {3913056001u, 0x80000000u};
    const uint8_t ok = 0x24;  // LI 0, VN 4, mode 4
    // The 47-byte and 1-byte cases pass this full packet with a smaller length, so their verdict
    // has to come from the length alone.
    std::vector<uint8_t> good = reply(ok, 2, sent, xmt);
    std::vector<uint8_t> longer = good;
    longer.resize(68, 0);  // with an extension or MAC: still a reply
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t len;
        const NtpStamp *last;
        NtpReplyVerdict verdict;
    } cases[] = {
        {"good", good, 48, &sent, kNtpReplyOk},
        {"longer than 48", longer, 68, &sent, kNtpReplyOk},
        {"version 3", reply(0x1c, 2, sent, xmt), 48, &sent, kNtpReplyOk},
        {"version 1", reply(0x0c, 2, sent, xmt), 48, &sent, kNtpReplyOk},
        {"leap second pending (LI 1)", reply(0x64, 1, sent, xmt), 48, &sent, kNtpReplyOk},
        {"stratum 15", reply(ok, 15, sent, xmt), 48, &sent, kNtpReplyOk},
        {"47 bytes", good, 47, &sent, kNtpReplyShort},
        {"1 byte", good, 1, &sent, kNtpReplyShort},
        {"our own request echoed (mode 3)", reply(0x1b, 2, sent, xmt), 48, &sent,
         kNtpReplyNotServer},
        {"broadcast (mode 5)", reply(0x25, 2, sent, xmt), 48, &sent, kNtpReplyNotServer},
        {"version 0", reply(0x04, 2, sent, xmt), 48, &sent, kNtpReplyBadVersion},
        {"version 5", reply(0x2c, 2, sent, xmt), 48, &sent, kNtpReplyBadVersion},
        {"server not synchronised (LI 3)", reply(0xe4, 2, sent, xmt), 48, &sent,
         kNtpReplyUnsynced},
        {"kiss-o'-death (stratum 0)", reply(ok, 0, sent, xmt), 48, &sent, kNtpReplyBadStratum},
        {"stratum 16", reply(ok, 16, sent, xmt), 48, &sent, kNtpReplyBadStratum},
        {"zero transmit", reply(ok, 2, sent, {0, 0}), 48, &sent, kNtpReplyNoTransmit},
        {"nothing sent yet", good, 48, nullptr, kNtpReplyNoRequest},
        {"originate of an older request", reply(ok, 2, {sent.sec - 6, sent.frac}, xmt), 48, &sent,
         kNtpReplyWrongOrigin},
        {"originate fraction differs", reply(ok, 2, {sent.sec, sent.frac + 1}, xmt), 48, &sent,
         kNtpReplyWrongOrigin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second call runs only on a mismatch, to name the verdict that came back.
        EXPECT_EQ(c.verdict, ntp_reply_check(c.bytes.data(), c.len, c.last))
            << ntp_reply_verdict_to_string(ntp_reply_check(c.bytes.data(), c.len, c.last));
    }
}

TEST(NtpReply, EveryVerdictHasAName) {
    // Relies on the verdicts being numbered without gaps and on kNtpReplyWrongOrigin being the
    // last; one added after it would not be visited.
    for (int v = kNtpReplyOk; v <= kNtpReplyWrongOrigin; v++) {
        EXPECT_STRNE("?", ntp_reply_verdict_to_string(static_cast<NtpReplyVerdict>(v)));
    }
}
