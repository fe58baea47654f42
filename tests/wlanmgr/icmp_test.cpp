// The ICMP echo prober: checksum, reply handling over hostile bytes, and whole
// calls in virtual time against the fake socket.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "icmp_checksum.h"
#include "icmp_ping.h"
#include "icmp_reply.h"
#include "os_fake.h"
#include "wlan_os_fake.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

TEST(InternetChecksum, Rfc1071Example) {
    // RFC 1071 section 3: the words 0001 f203 f4f5 f6f7 sum to ddf2.
    const unsigned char even[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    uint16_t sum = InternetChecksum(even, sizeof even);
    unsigned char stored[2];
    // Looks at the bytes as they lie in memory, so the check holds on hosts of either byte order.
    // The complement of ddf2 is 220d, stored as 22 0d, the order in which it is sent.
    memcpy(stored, &sum, 2);
    EXPECT_EQ(0x22, stored[0]);
    EXPECT_EQ(0x0d, stored[1]);
    // A last odd byte counts with a zero second byte.
    const unsigned char odd[] = {0x00, 0x01, 0xf2};
    // The words are 0001 and f200. Their sum f201 has the complement 0dfe.
    sum = InternetChecksum(odd, sizeof odd);
    memcpy(stored, &sum, 2);
    EXPECT_EQ(0x0d, stored[0]);
    EXPECT_EQ(0xfe, stored[1]);
    // Carries fold in: all ones stays a valid sum.
    const Bytes ones(64, 0xff);
    // 32 words of ffff add up to 1fffe0. Folding the carry gives ffe0 + 1f = ffff, whose
    // complement is 0.
    EXPECT_EQ(0, InternetChecksum(ones.data(), ones.size()));
}

// An echo request as the prober builds it.
Bytes request(uint16_t id, uint16_t seq) {
    // The checksum (bytes 2 and 3) and the send time (bytes 8 to 15) stay zero in what this
    // returns.
    Bytes p(64, 0);
    p[0] = 8;
    // Identifier and sequence are copied in the host's byte order, the same way the tests read
    // them back from a sent request.
    memcpy(&p[4], &id, 2);
    memcpy(&p[6], &seq, 2);
    // The data pattern counts up from 8: byte 16 holds 8 and byte 63 holds 55.
    for (int i = 16; i < 64; i++) p[i] = static_cast<unsigned char>(i - 8);
    return p;
}

struct ReplyTest : ::testing::Test {
    OsFake fake;
    FakeWlanOs wlan{fake};
    IcmpProber p;
    void SetUp() override {
        memset(&p, 0, sizeof p);
        // Replies count only with this identifier, so requests built with 4321 are the prober's
        // own and other values are foreign.
        p.ident = 4321;
        wlan.reverse["10.0.0.1"] = "gw.lan";
    }
    int handle(const Bytes &pkt, std::string *out) {
        // Emptied on each call, so a test sees the text of one packet and not what earlier ones
        // added.
        out->clear();
        return HandleReply(&p, pkt.data(), pkt.size(), out);
    }
};

TEST_F(ReplyTest, IgnoredPackets) {
    Bytes ok = FakeWlanOs::reply_to(request(4321, 0));
    Bytes dest_unreach = ok;
    // Byte 20 is the ICMP type, the first byte after an IP header without options. Type 3 is
    // destination unreachable.
    dest_unreach[20] = 3;
    Bytes other_id = FakeWlanOs::reply_to(request(4322, 0));
    Bytes short_hdr = ok;
    short_hdr[0] = 0x44;  // 16-byte header
    Bytes long_hdr = ok;
    long_hdr[0] = 0x4f;  // claims 60 bytes: the echo message would lie past the end
    // Still above the 64-byte minimum as a packet, but only 63 bytes remain after the IP header.
    // The length check has to be made on the echo message as well as on the whole.
    Bytes truncated(ok.begin(), ok.end() - 1);
    const struct {
        const char *name;
        Bytes pkt;
    } cases[] = {
        {"below 64 bytes", Bytes(ok.begin(), ok.begin() + 63)},
        {"echo message cut short", truncated},
        {"header below 20 bytes", short_hdr},
        {"header beyond the bytes received", long_hdr},
        {"destination unreachable", dest_unreach},
        {"another prober's identifier", other_id},
        {"empty", Bytes{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(kReplyIgnored, handle(c.pkt, &out));
        EXPECT_EQ("", out);
        // The prober is shared by all the rows, so one packet wrongly counted would fail this row
        // and those after it.
        EXPECT_EQ(0, p.nreceived);
    }
}

TEST_F(ReplyTest, AcceptedThenDuplicate) {
    std::string out;
    Bytes r = FakeWlanOs::reply_to(request(4321, 1025));
    EXPECT_EQ(kReplyAccepted, handle(r, &out));
    EXPECT_EQ("\n", out);
    EXPECT_EQ(1, p.nreceived);
    // Sequence 1 shares the bit of 1025 (modulo 1024).
    EXPECT_EQ(kReplyDuplicate, handle(FakeWlanOs::reply_to(request(4321, 1)), &out));
    EXPECT_EQ("\n", out);
    EXPECT_EQ(1, p.nreceived);
}

TEST_F(ReplyTest, WrongDataByteAndDump) {
    Bytes r = FakeWlanOs::reply_to(request(4321, 0));
    // 20 bytes of IP header, 8 of ICMP header and 8 of send time come before the pattern. Index 5
    // of the pattern is called #13 because numbering starts at 8, and 13 is also the value it
    // should hold.
    r[20 + 16 + 5] = 0xff;  // data byte #13
    std::string out;
    // Damaged data is reported but the reply still counts: the host did answer.
    EXPECT_EQ(kReplyAccepted, handle(r, &out));
    std::string dump = "\n\t";
    for (int i = 0; i < 48; i++) {
        // The dump has 32 values to a line, so the 48 bytes take two lines.
        if (i == 32) dump += "\n\t";
        char b[8];
        snprintf(b, sizeof b, "%x ", i == 5 ? 0xff : 8 + i);
        dump += b;
    }
    EXPECT_EQ("\nwrong data byte #13 should be 0xd but was 0xff" + dump + "\n", out);
}

TEST_F(ReplyTest, OptionsDisplay) {
    const struct {
        const char *name;
        // Raw IP option bytes: type, length, pointer, then addresses of 4 bytes each. In {7, 15,
        // 12, ...} the length leaves room for (15 - 3) / 4 = 3 addresses and the pointer marks (12
        // - 4) / 4 = 2 as recorded. Where pointer or length claim more than is there, only whole
        // addresses inside the option are printed.
        Bytes options;
        std::string out;
    } cases[] = {
        {"nop and end", {1, 1, 0, 1}, "\nNOP\nNOP\n"},
        {"loose source route", {131, 11, 4, 10, 0, 0, 1, 0, 0, 0, 0, 0},
         "\nLSRR: \tgw.lan (10.0.0.1)\n\t0.0.0.0\n"},
        {"record route, two recorded", {7, 15, 12, 10, 0, 0, 1, 10, 0, 0, 2, 0, 0, 0, 0, 0},
         "\nRR: \tgw.lan (10.0.0.1)\n\t10.0.0.2\n"},
        {"record route, none recorded", {7, 7, 4, 0, 0, 0, 0, 0}, "\n"},
        {"record route pointer capped at its length", {7, 7, 40, 10, 0, 0, 9, 0}, "\nRR: \t10.0.0.9\n"},
        {"unknown option skipped by length", {68, 4, 5, 0, 1, 0, 0, 0}, "\nunknown option 44\nNOP\n"},
        {"zero length ends the walk", {68, 0, 1, 1}, "\n"},
        {"full record route", {7, 11, 12, 10, 0, 0, 3, 10, 0, 0, 4, 0}, "\nRR: \t10.0.0.3\n\t10.0.0.4\n"},
        {"odd record route length", {7, 9, 10, 10, 0, 0, 3, 10, 0, 0, 0}, "\nRR: \t10.0.0.3\n"},
        {"length past the header ends the walk", {1, 7, 30, 4, 0}, "\nNOP\n"},
        {"length byte missing", {1, 1, 1, 68}, "\nNOP\nNOP\nNOP\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each row: the rows all use sequence 0, whose second reply would be a
        // duplicate, and a record route remembered from one row could shorten the output of the
        // next.
        memset(&p, 0, sizeof p);
        p.ident = 4321;
        std::string out;
        EXPECT_EQ(kReplyAccepted, handle(FakeWlanOs::reply_to(request(4321, 0), c.options), &out));
        EXPECT_EQ(c.out, out);
    }
}

TEST_F(ReplyTest, SameRouteRemembered) {
    Bytes rr = {7, 11, 12, 10, 0, 0, 1, 10, 0, 0, 2, 0};
    std::string out;
    handle(FakeWlanOs::reply_to(request(4321, 0), rr), &out);
    EXPECT_EQ("\nRR: \tgw.lan (10.0.0.1)\n\t10.0.0.2\n", out);
    // A new sequence number keeps this from being a duplicate. The same route is then printed as a
    // short note on the current line instead of the full list.
    handle(FakeWlanOs::reply_to(request(4321, 1), rr), &out);
    EXPECT_EQ("\t(same route)\n", out);
    // Only as the first option.
    Bytes later = {1, 7, 11, 12, 10, 0, 0, 1, 10, 0, 0, 2};
    handle(FakeWlanOs::reply_to(request(4321, 2), later), &out);
    EXPECT_EQ("\nNOP\nRR: \tgw.lan (10.0.0.1)\n\t10.0.0.2\n", out);
}

struct PingTest : ::testing::Test {
    OsFake fake;
    FakeWlanOs wlan{fake};
    void SetUp() override { memset(&icmp_ping_prober(), 0, sizeof icmp_ping_prober()); }
    size_t count(const char *prefix) { return fake.effects({prefix}).size(); }
};

TEST_F(PingTest, IllegalArguments) {
    EXPECT_EQ(0, IcmpPing(0, 60, "10.0.0.1"));
    EXPECT_EQ(0, IcmpPing(1, 0, "10.0.0.1"));
    EXPECT_EQ(0, IcmpPing(1, 60, ""));
    // Three equal lines, one for each call above. The parentheses matter: they pick the
    // constructor taking a count and a value.
    EXPECT_EQ((Lines(3, "out: illegal parameter\n")), fake.take());
    EXPECT_EQ(0, IcmpPing(1, 60, "0.0.0.0"));
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(PingTest, SocketFailures) {
    // A lack of permission gets its own text. Other errors, such as EMFILE below, are printed with
    // the system's description.
    wlan.open_errno = EPERM;
    EXPECT_EQ(0, IcmpPing(1, 60, "10.0.0.1"));
    wlan.open_errno = EMFILE;
    EXPECT_EQ(0, IcmpPing(1, 60, "10.0.0.1"));
    EXPECT_EQ((Lines{"err: ping: ping must run as root\n", "err: ping: socket: Too many open files\n"}),
              fake.take());
}

TEST_F(PingTest, HostNames) {
    EXPECT_EQ(0, IcmpPing(1, 60, "nowhere"));
    // The name is looked up after the socket is opened, so this way out must close it again.
    EXPECT_EQ((Lines{"icmp open", "out: icmp:unknown host nowhere\n", "icmp close"}), fake.take());

    wlan.names["gw"] = "10.0.0.1";
    wlan.canon["gw"] = "gw.lan";
    wlan.answers = {true};
    EXPECT_EQ(1, IcmpPing(1, 60, "gw"));
    EXPECT_EQ((Lines{"out: ping gw.lan [10.0.0.1]\n"}), fake.take({"out: ping"}));

    // With an address family other than IPv4 the name is printed without an address in brackets.
    wlan.resolve_family = AF_INET6;
    IcmpPing(1, 60, "gw");
    EXPECT_EQ((Lines{"out: ping gw.lan\n"}), fake.take({"out: ping"}));
}

TEST_F(PingTest, AnsweredWithinThePassAfterTheReply) {
    wlan.answers = {true};
    // Seconds and microseconds of the fake clock, chosen to be found again in the request's send
    // time below.
    fake.wall = {1700000123, 456789};
    EXPECT_EQ(1, IcmpPing(1, 60, "10.0.0.1"));
    // The full sequence of one answered call. SIGINT is ignored before the first send and restored
    // last, the alarm is set once the request is out, and on the way back the socket is closed and
    // the alarm cancelled. One 20 ms pause comes before the reply's line end is printed.
    EXPECT_EQ((Lines{"icmp open", "icmp options 49152", "out: ping 10.0.0.1 [10.0.0.1]\n", "ignore SIGINT",
                     "sendto 10.0.0.1 seq=0", "alarm 60", "icmp nonblock", "sleep 20", "out: \n",
                     "icmp close", "alarm 0", "restore SIGINT"}),
              fake.take());
    // An alarm left set would send another request after the call had returned.
    EXPECT_FALSE(wlan.alarm_armed());

    // The request: type 8, identifier = pid, sequence 0, send time, pattern, checksum.
    ASSERT_EQ(1u, wlan.sent.size());
    const Bytes &rq = wlan.sent[0];
    ASSERT_EQ(64u, rq.size());
    EXPECT_EQ(8, rq[0]);
    EXPECT_EQ(0, rq[1]);
    uint16_t id, seq;
    uint32_t sec, usec;
    memcpy(&id, &rq[4], 2);
    memcpy(&seq, &rq[6], 2);
    memcpy(&sec, &rq[8], 4);
    memcpy(&usec, &rq[12], 4);
    EXPECT_EQ(4321, id);
    EXPECT_EQ(0, seq);
    EXPECT_EQ(1700000123u, sec);
    EXPECT_EQ(456789u, usec);
    for (int i = 16; i < 64; i++) EXPECT_EQ(i - 8, rq[i]);
    // With the stored checksum included, an intact message sums to 0, so this also proves that the
    // checksum was put in after the other fields.
    EXPECT_EQ(0, InternetChecksum(rq.data(), rq.size()));
}

TEST_F(PingTest, UnansweredGivesUpAfterTenSeconds) {
    EXPECT_EQ(0, IcmpPing(1, 60, "10.0.0.1"));
    // The wait gives up when its counter passes 500, so there are 501 pauses of 20 ms, or 10020
    // ms.
    EXPECT_EQ(501u, count("sleep 20"));
    EXPECT_EQ(10020, fake.now_ms);
    // SIGINT is ignored only while the call lasts: a DHCP client started
    // afterwards must not inherit it ignored.
    EXPECT_EQ((Lines{"sleep 20", "out: tryCnt>500\n", "icmp close", "alarm 0", "restore SIGINT"}),
              Lines(fake.log.end() - 5, fake.log.end()));
    // The 60 s interval is longer than the 10 s wait, so the alarm never gets to send a second
    // request.
    EXPECT_EQ(1u, count("sendto"));
}

TEST_F(PingTest, OtherIdentifierAndDuplicatesDoNotEndTheCall) {
    Bytes foreign = FakeWlanOs::reply_to(request(999, 0));
    wlan.deliver(100, foreign);
    // A reply whose sequence bit is set already is a duplicate.
    icmp_ping_prober().rcvd_tbl[0] = 0x80;
    wlan.deliver(200, FakeWlanOs::reply_to(request(4321, 7)));
    EXPECT_EQ(0, IcmpPing(1, 60, "10.0.0.1"));
    EXPECT_EQ((Lines{"out: ping 10.0.0.1 [10.0.0.1]\n", "out: \n", "out: tryCnt>500\n"}), fake.effects({"out:"}));
    EXPECT_EQ(0, icmp_ping_prober().nreceived);
}

TEST_F(PingTest, LateReplyOfAnEarlierCallIsAccepted) {
    // Same identifier in every call: a reply to request 0 of any call counts.
    wlan.deliver(50, FakeWlanOs::reply_to(request(4321, 0)));
    EXPECT_EQ(1, IcmpPing(1, 60, "10.0.0.1"));
}

TEST_F(PingTest, SecondRequestEndsTheCallAtTheNextPacket) {
    // With a 1 s interval the alarm sends request 1; the next packet seen,
    // even a foreign one, then ends the call.
    wlan.deliver(1500, FakeWlanOs::reply_to(request(999, 0)));
    EXPECT_EQ(0, IcmpPing(1, 1, "10.0.0.1"));
    EXPECT_EQ((Lines{"sendto 10.0.0.1 seq=0", "sendto 10.0.0.1 seq=1"}), fake.effects({"sendto"}));
    // The request sent at 1000 ms does not end the wait by itself. The packet at 1500 ms does,
    // well before the 10020 ms limit.
    EXPECT_EQ(1500, fake.now_ms);
    EXPECT_FALSE(wlan.alarm_armed());
}

TEST_F(PingTest, InterruptedReceive) {
    // A signal during the receive at 40 ms is only reported. The loop goes on and still takes the
    // reply at 60 ms, so the result is 1.
    wlan.interrupt_at(40);
    wlan.deliver(60, FakeWlanOs::reply_to(request(4321, 0)));
    EXPECT_EQ(1, IcmpPing(1, 60, "10.0.0.1"));
    EXPECT_EQ((Lines{"out: interrupt by int\n", "out: \n"}), fake.effects({"out: i", "out: \n"}));
}

TEST_F(PingTest, SendFailuresAreReportedAndTheCallGoesOn) {
    wlan.send_errno = ENETUNREACH;
    // Delivered directly, because the failed send gives the fake no request to answer.
    wlan.deliver(30, FakeWlanOs::reply_to(request(4321, 0)));
    EXPECT_EQ(1, IcmpPing(1, 60, "10.0.0.1"));
    // A failed send prints two lines, the system's error and the count with ret=-1. The short send
    // further down has no system error and prints only the count.
    EXPECT_EQ((Lines{"err: ping: sendto: Network is unreachable\n",
                     "out: ping: wrote 10.0.0.1 64 chars, ret=-1\n"}),
              fake.take({"err:", "out: ping:"}));
    wlan.send_errno = 0;
    // 10 of 64 bytes accepted: reported as a short write, not treated as a failed call.
    wlan.send_result = 10;
    wlan.answers = {true};
    IcmpPing(1, 60, "10.0.0.1");
    EXPECT_EQ((Lines{"out: ping: wrote 10.0.0.1 64 chars, ret=10\n"}), fake.take({"err:", "out: ping:"}));
}

TEST_F(PingTest, NonBlockingFailure) {
    wlan.nonblock_fails = true;
    EXPECT_EQ(0, IcmpPing(1, 60, "10.0.0.1"));
    // The socket is made non-blocking after the first request is out, so that request and its
    // alarm still appear. The failure ends the call without waiting for a reply, yet it closes the
    // socket and cancels the alarm.
    EXPECT_EQ((Lines{"sendto 10.0.0.1 seq=0", "alarm 60", "out: icmp:set non-block sock fail\n", "icmp close",
                     "alarm 0"}),
              fake.effects({"sendto", "alarm", "out: icmp", "icmp close"}));
}

}  // namespace
