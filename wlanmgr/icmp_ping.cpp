#include "icmp_ping.h"

#include <arpa/inet.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <string>

#include "icmp_echo.h"
#include "icmp_reply.h"
#include "log.h"
#include "os.h"
#include "wlanmgr_os.h"

namespace {

IcmpProber g_icmp;

constexpr int kRecvBufBytes = 48 * 1024;
constexpr unsigned kPassMs = 20;
constexpr int kMaxPasses = 500;  // about 10 seconds of 20 ms passes

void copy_host(const char *text) { snprintf(g_icmp.host, sizeof g_icmp.host, "%s", text); }

// Closes the socket, cancels the alarm and gives SIGINT back its disposition
// (children started later must not inherit it ignored): the end of every call
// that armed the alarm.
int finish(int result) {
    wlan_os().close_fd(g_icmp.sock);
    g_icmp.sock = -1;
    wlan_os().alarm(0);
    wlan_os().restore_sigint();
    return result;
}

}  // namespace

IcmpProber &icmp_ping_prober() { return g_icmp; }

void SendEchoRequest() {
    IcmpProber &p = g_icmp;
    uint8_t *pk = p.outpack;
    uint16_t seq = static_cast<uint16_t>(p.ntransmitted);
    p.ntransmitted = p.ntransmitted + 1;
    unsigned bit = seq % kIcmpDupTableBits;
    p.rcvd_tbl[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));

    struct timeval tv;
    os().get_time(&tv);
    uint32_t sec = static_cast<uint32_t>(tv.tv_sec), usec = static_cast<uint32_t>(tv.tv_usec);
    memcpy(pk + 8, &sec, 4);
    memcpy(pk + 12, &usec, 4);
    icmp_echo_request(pk, kIcmpPacketLen, p.ident, seq);

    ssize_t sent = wlan_os().send_to(p.sock, pk, kIcmpPacketLen, &p.dest);
    if (sent < 0 || sent != kIcmpPacketLen) {
        if (sent < 0) print_perror("ping: sendto");
        print_out("ping: wrote %s %d chars, ret=%d\n", p.host, kIcmpPacketLen, static_cast<int>(sent));
    }
}

void OnAlarm(int) {
    int saved = errno;  // the receive loop reads errno after a failed receive
    SendEchoRequest();
    wlan_os().set_alarm_handler(OnAlarm);
    wlan_os().alarm(static_cast<unsigned>(g_icmp.interval));
    errno = saved;
}

int IcmpPing(int count, int interval, const char *host) {
    IcmpProber &p = g_icmp;
    if (count <= 0 || interval <= 0 || !host || !host[0]) {
        print_out("illegal parameter\n");
        return 0;
    }
    if (strcmp(host, "0.0.0.0") == 0) return 0;
    p.ntransmitted = 0;
    p.nreceived = 0;

    int fd = wlan_os().icmp_open();
    if (fd < 0) {
        if (errno == EPERM || errno == EACCES)
            print_err("ping: ping must run as root\n");
        else
            print_perror("ping: socket");
        return 0;
    }
    p.sock = fd;
    p.npackets = count;
    p.interval = interval;

    memset(&p.dest, 0, sizeof p.dest);
    p.dest.sin_family = AF_INET;
    if (inet_aton(host, &p.dest.sin_addr)) {
        copy_host(host);
    } else {
        int family = AF_INET;
        struct in_addr addr;
        std::string canon;
        if (wlan_os().resolve(host, &family, &addr, &canon) != 0) {
            print_out("icmp:unknown host %s\n", host);
            wlan_os().close_fd(fd);
            p.sock = -1;
            return 0;
        }
        p.dest.sin_family = static_cast<sa_family_t>(family);
        memcpy(&p.dest.sin_addr, &addr, 4);
        copy_host(canon.c_str());
    }

    for (int i = 16; i < kIcmpPacketLen; i++) p.outpack[i] = static_cast<uint8_t>(i - 8);
    p.ident = static_cast<uint16_t>(wlan_os().getpid() & 0xffff);
    wlan_os().icmp_options(fd, kRecvBufBytes);

    if (p.dest.sin_family == AF_INET) {
        char dotted[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &p.dest.sin_addr, dotted, sizeof dotted);
        print_out("ping %s [%s]\n", p.host, dotted);
    } else {
        print_out("ping %s\n", p.host);
    }

    wlan_os().ignore_sigint();
    wlan_os().set_alarm_handler(OnAlarm);
    OnAlarm(SIGALRM);  // the first request leaves at once

    if (wlan_os().set_nonblock(fd) != 0) {
        print_out("icmp:set non-block sock fail\n");
        return finish(0);
    }

    unsigned char packet[kIcmpRecvLen];
    for (int tries = 1;; tries++) {
        os().sleep_ms(kPassMs);
        struct sockaddr_in from;
        ssize_t n = wlan_os().recv_from(fd, packet, sizeof packet, &from);
        if (n < 0 && errno == EINTR) {
            print_out("interrupt by int\n");
            continue;
        }
        if (tries > kMaxPasses) {
            print_out("tryCnt>500\n");
            return finish(0);
        }
        if (n <= 0) continue;
        std::string text;
        HandleReply(&p, packet, static_cast<size_t>(n), &text);
        if (!text.empty()) os().out(text.c_str());
        if (p.nreceived > 0) return finish(1);
        if (p.ntransmitted > p.npackets) return finish(0);
    }
}
