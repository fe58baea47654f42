/*
 * Makes one attempt to fetch the time over UDP and put it into both clocks. SyncNtpTime opens and
 * binds a socket, takes a server from the rotation, connects, then alternates between waiting for
 * a reply and sending a request until a reply passes the check or the passes run out. The server
 * table and the slot index outlive an attempt, so a retry after a failed server goes to the next
 * one.
 */
#include "sntp.h"

#include <arpa/inet.h>
#include <string.h>
#include <sys/time.h>

#include "log.h"
#include "os.h"
#include "rtc.h"
#include "settings.h"
#include "timesync_io.h"

namespace {

constexpr uint16_t kNtpPort = 123;
constexpr unsigned kReplyWaitMs = 6000;
constexpr int kMaxPasses = 11;

// Public servers; the first two alike, the third the default of "ntp_server".
#define NTP_BUILTIN_SERVERS                                                  \
    {                                                                        \
        "0.pool.ntp.org", "0.pool.ntp.org", "1.pool.ntp.org", "2.pool.ntp.org", \
            "3.pool.ntp.org", "time.nist.gov", "time.cloudflare.com", "ntp.ubuntu.com", \
    }

const char kBuiltinServers[kNtpServerSlots][kNtpServerNameSize] = NTP_BUILTIN_SERVERS;

// Shared by every attempt of the process; only the time sync thread uses it.
int g_slot = 0;

}  // namespace

// The working copy: GetNtpServer overwrites slot 0, and the constant table above is what a reset
// restores.
char NtpServerTable[kNtpServerSlots][kNtpServerNameSize] = NTP_BUILTIN_SERVERS;
const char kNtpServerDefault[] = "1.pool.ntp.org";

void sntp_rotation_reset() {
    memcpy(NtpServerTable, kBuiltinServers, sizeof NtpServerTable);
    g_slot = 0;
}

const char *GetNtpServer() {
    const char *pref = settings_get_default("ntp_server", kNtpServerDefault);
    size_t len = strlen(pref);
    // A name must leave room for its terminator, so 127 characters is the longest taken; the
    // memset supplies the zero. Any other length leaves slot 0 as it was.
    if (len >= 3 && len <= kNtpServerNameSize - 1) {
        memset(NtpServerTable[0], 0, kNtpServerNameSize);
        memcpy(NtpServerTable[0], pref, len);
    }
    // The index is wrapped on entry: after slot 7 is returned it stands at 8, and the next call
    // starts again at 0.
    if (g_slot == kNtpServerSlots) g_slot = 0;
    return NtpServerTable[g_slot++];
}

int SendNtpPacket(int fd, NtpStamp *ret_sent) {
    struct timeval now;
    if (os().get_time(&now) != 0) {
        log_always("get time failed!\n");
        return -1;
    }
    NtpStamp stamp = ntp_stamp_from_unix(&now);
    uint8_t req[kNtpPacketSize];
    ntp_request_build(req, stamp);
    ssize_t ret = timesync_io().send_some(fd, req, sizeof req);
    log_always("send packet to ntp server, ret: %d\n", static_cast<int>(ret));
    // Stored only after a complete send, so a failed one leaves the stamp of the last request that
    // did go out for matching replies.
    if (ret == static_cast<ssize_t>(sizeof req)) *ret_sent = stamp;
    return static_cast<int>(ret);
}

int SetTimeFromNtp(const uint8_t pkt[kNtpPacketSize]) {
    struct timeval tv;
    ntp_stamp_to_unix(ntp_transmit_stamp(pkt), &tv);
    struct rtc_time tm;
    SecondsToRtcTime(static_cast<uint32_t>(tv.tv_sec), &tm);
    if (os().set_time(&tv) != 0) {
        log_always("settime error!\n");
        return -1;
    }
    // The system clock alone decides the result; a failed hardware clock write is ignored.
    log_always("set time successful!\n");
    (void)WriteRtcTime(&tm);
    return 0;
}

int SyncNtpTime() {
    TimesyncIo &io = timesync_io();
    uint8_t rx[kNtpPacketSize] = {};

    int fd = io.udp_socket();
    if (fd < 0) {
        // A passing shortage (EMFILE, ENOBUFS) fails this attempt only; ending
        // the process would end uplink selection and device-info with it.
        log_always("establish socket was failed ! \n");
        return -1;
    }
    log_always("establish socket successful!\n");
    if (io.bind_any(fd) != 0) {
        log_always("bind failed!\n");
        io.close_fd(fd);
        return -1;
    }
    log_always("bind successful!\n");

    // Taken only once the socket is bound, so a local failure does not use up a server's turn.
    const char *name = GetNtpServer();
    log_always("ntp_server:%s!\n", name);
    struct sockaddr_in server;
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons(kNtpPort);
    if (io.resolve(name, &server.sin_addr) != 0) {
        os().sleep_ms(1000);
        io.close_fd(fd);
        log_always("getHostAddrbyName failed!\n");
        return -1;
    }
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &server.sin_addr, ip, sizeof ip);
    log_always("Connecting to NTP_SERVER: %s ip: %s  port: %d...\n", name, ip, kNtpPort);
    // On a UDP socket this sends nothing; it fixes the peer, so send needs no address and
    // datagrams from other sources are not delivered.
    if (io.connect_to(fd, &server) != 0) {
        log_always("connect is failed!\n");
        io.close_fd(fd);
        return -1;
    }
    log_always("connect successful!\n");

    // Nothing goes out before the first wait: each time-out sends a request.
    struct timeval sent_at = {0, 0};
    NtpStamp last_sent;
    // Until a request has gone out whole, last_sent is unset and the check gets a null pointer
    // instead.
    bool sent_any = false;
    for (int pass = 0;;) {
        // Time-outs and received datagrams both count as passes. A silent server therefore costs
        // 11 waits of 6 s, 66 s in all, and a stream of refused replies cannot prolong the loop.
        if (pass >= kMaxPasses) break;
        pass++;
        int ready = io.wait_readable(fd, kReplyWaitMs);
        if (ready < 0) {
            log_always("select was failed!\n");
            break;
        }
        if (ready == 0) {
            // Without the clock there is no transmit stamp to send.
            if (os().get_time(&sent_at) != 0) {
                log_always("get time failed!\n");
                continue;
            }
            // A failed send does not end the attempt; the next time-out tries again with a new
            // stamp.
            if (SendNtpPacket(fd, &last_sent) == static_cast<int>(kNtpPacketSize)) sent_any = true;
            continue;
        }
        ssize_t n = io.recv_some(fd, rx, sizeof rx);
        if (n < 0) {
            log_always("recvfrom was failed!\n");
            break;
        }
        if (n == 0) continue;
        // The delay is only logged; the reply is judged without it.
        struct timeval arrived;
        if (os().get_time(&arrived) == 0) {
            // In microseconds: sent at 10 s 900000, arrived at 11 s 100000 gives 1000000 + 100000
            // - 900000 = 200000.
            long long delay = (static_cast<long long>(arrived.tv_sec) - sent_at.tv_sec) * 1000000 +
                              arrived.tv_usec - sent_at.tv_usec;
            log_always("delay:%d\n", static_cast<int>(delay));
        } else {
            log_always("get time failed!\n");
        }
        NtpReplyVerdict verdict =
            ntp_reply_check(rx, static_cast<size_t>(n), sent_any ? &last_sent : nullptr);
        if (verdict != kNtpReplyOk) {
            log_always("ntp reply refused: %s\n", ntp_reply_verdict_to_string(verdict));
            continue;
        }
        // If the clock cannot be set, the loop goes on with the passes left.
        if (SetTimeFromNtp(rx) == 0) {
            io.close_fd(fd);
            return 0;
        }
    }
    io.close_fd(fd);
    return -1;
}
