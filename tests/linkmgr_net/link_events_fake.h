// Fake of the uplink loop's kernel event socket, in the OS fake's virtual
// time: datagrams (built as the kernel builds them) become readable at the
// virtual time they are scheduled for, and the change they report (a carrier
// in NetIoFake, say) takes effect at that time even while the loop is busy.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link_events.h"

struct OsFake;

// rtnetlink datagrams as the kernel sends them.
namespace nl {
// RTM_NEWLINK (or RTM_DELLINK when gone) for ifname with flags; dump marks a
// dump reply (NLM_F_MULTI).
std::vector<uint8_t> link(const std::string &ifname, int index, unsigned flags, bool gone = false,
                          bool dump = false);
// RTM_NEWROUTE / RTM_DELROUTE of an IPv4 route dst/dst_len via oif, table 254 (main).
std::vector<uint8_t> route(bool add, int dst_len, int oif, unsigned table = 254);
// Several messages in one datagram.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> msgs);
}  // namespace nl

struct LinkEventsFake : LinkEventIo {
    explicit LinkEventsFake(OsFake &os);
    ~LinkEventsFake() override;

    // The datagram becomes readable at at_ms; effect (may be empty) runs then.
    void at(long long at_ms, std::vector<uint8_t> datagram, std::function<void()> effect = {});
    // Datagrams sent in reply to open() (the link dump).
    std::vector<std::vector<uint8_t>> dump;
    bool fail_open = false;
    int fail_receive_errno = 0;  // receive fails with it once, then is reset
    int opens = 0;
    int closes = 0;
    bool is_open = false;

    int open() override;
    void close() override;
    int receive(unsigned timeout_ms, uint8_t *buf, size_t size) override;
    // An empty datagram now: the receive returns 0.
    void poke() override;
    int pokes = 0;

private:
    OsFake &os_;
    std::multimap<long long, std::vector<uint8_t>> queue_;
    LinkEventIo *prev_;
};
