// The reachability tracker's seam: one raw ICMP socket; each request leaves
// through a named interface with that interface's address as source. Same
// pattern as netio.h; the fake is tests/linkmgr_net/reach_io_fake.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ReachIo {
    virtual ~ReachIo() = default;
    // Opens the socket (once; again after close). 0, or -1 with errno.
    virtual int open() = 0;
    virtual void close() = 0;
    // Sends pkt out of ifname from src to dst (addresses in memory order):
    // bytes sent, or -1 with errno.
    virtual int send(const char *ifname, uint32_t src, uint32_t dst, const uint8_t *pkt,
                     size_t n) = 0;
    // Waits up to timeout_ms for one packet (IPv4 header first): its length,
    // 0 when none came in time, -1 with errno.
    virtual int receive(unsigned timeout_ms, uint8_t *buf, size_t size) = 0;
};

struct ReachIoLinux : ReachIo {
    int open() override;
    void close() override;
    int send(const char *ifname, uint32_t src, uint32_t dst, const uint8_t *pkt,
             size_t n) override;
    int receive(unsigned timeout_ms, uint8_t *buf, size_t size) override;

private:
    int fd_ = -1;
};

ReachIo &reach_io();
ReachIo *reach_io_install(ReachIo *impl);
