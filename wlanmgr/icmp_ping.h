// A built-in ICMP echo prober: is a host answering pings?
#pragma once

#include <netinet/in.h>
#include <stdint.h>

enum {
    kIcmpDataLen = 56,                  // data bytes after the ICMP header
    kIcmpPacketLen = kIcmpDataLen + 8,  // the echo request
    kIcmpRecvLen = kIcmpDataLen + 136,  // room for the largest IP and ICMP headers
    kIcmpDupTableBits = 1024,
    kIcmpRouteMax = 40,
};

// The prober's state: one per process (icmp_ping_prober), reused by every call.
struct IcmpProber {
    int sock;
    struct sockaddr_in dest;
    char host[64];
    volatile int ntransmitted;  // also the next sequence number
    int nreceived;
    int npackets;
    int interval;  // seconds between requests
    uint16_t ident;
    uint8_t rcvd_tbl[kIcmpDupTableBits / 8];  // not cleared between calls
    uint8_t outpack[kIcmpPacketLen];
    uint8_t old_rr[kIcmpRouteMax];  // the last record route shown, across calls
    int old_rrlen;
};

IcmpProber &icmp_ping_prober();

// count requests (one per interval seconds) to host for about 10 seconds:
// 1 as soon as an echo reply carrying the prober's identifier arrived, else 0.
int IcmpPing(int count, int interval, const char *host);
// SIGALRM handler, also called directly: a request, and the alarm armed again.
void OnAlarm(int sig);
void SendEchoRequest();
