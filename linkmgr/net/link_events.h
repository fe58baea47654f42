// The uplink loop's source of kernel events: an rtnetlink socket on the link
// and IPv4 route groups. Same pattern as netio.h: the loop calls
// link_events(), the Linux implementation unless a test installed a fake
// (tests/linkmgr_net/link_events_fake.h) that delivers datagrams in virtual
// time.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct LinkEventIo {
    virtual ~LinkEventIo() = default;
    // Opens the socket (RTMGRP_LINK | RTMGRP_IPV4_ROUTE) and asks for a dump
    // of the links, whose replies arrive as the first datagrams. 0, or -1.
    virtual int open() = 0;
    virtual void close() = 0;
    // Waits up to timeout_ms (0: does not wait) for one datagram and copies
    // it to buf. Its length; 0 when none came in time; -1 with errno on
    // failure (ENOBUFS: the kernel dropped events; EMSGSIZE: cut to size).
    virtual int receive(unsigned timeout_ms, uint8_t *buf, size_t size) = 0;
    // From any thread: a receive under way (or the next one) returns 0 at
    // once. The reachability tracker's way of waking the loop.
    virtual void poke() = 0;
};

struct LinkEventIoLinux : LinkEventIo {
    int open() override;
    void close() override;
    int receive(unsigned timeout_ms, uint8_t *buf, size_t size) override;
    void poke() override;

private:
    int fd_ = -1;
};

// The process-wide seam; installs impl (null: back to Linux) and returns the previous one.
LinkEventIo &link_events();
LinkEventIo *link_events_install(LinkEventIo *impl);
