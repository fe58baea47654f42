/*
 * Stands in for a raw ICMP socket by turning each send into a datagram queued under the virtual
 * time it falls due. send() records the request and, if the target host would answer, queues a
 * reply built by reply(); receive() takes the earliest entry and moves the clock up to it. Both
 * fail with EBADF until open() has succeeded.
 */
#include "reach_io_fake.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>

#include "os_fake.h"

namespace {

std::string dotted(uint32_t a) {
    char buf[INET_ADDRSTRLEN];
    struct in_addr in;
    in.s_addr = a;
    inet_ntop(AF_INET, &in, buf, sizeof buf);
    return buf;
}

}  // namespace

ReachIoFake::ReachIoFake(OsFake &os) : os_(os) { prev_ = reach_io_install(this); }

// Puts back the previously installed object, so nested fakes must be destroyed in reverse order of
// construction.
ReachIoFake::~ReachIoFake() { reach_io_install(prev_); }

std::vector<uint8_t> ReachIoFake::reply(uint32_t src, uint32_t dst, uint16_t ident, uint16_t seq,
                                        uint8_t type) {
    std::vector<uint8_t> p(20 + 16, 0);
    // Version 4, header length 5 words: 5 * 4 = 20 bytes, hence ICMP starts at p[20].
    p[0] = 0x45;
    p[9] = 1;  // ICMP
    memcpy(&p[12], &src, 4);
    memcpy(&p[16], &dst, 4);
    p[20] = type;
    memcpy(&p[24], &ident, 2);
    memcpy(&p[26], &seq, 2);
    return p;
}

int ReachIoFake::open() {
    opens++;
    if (fail_open) {
        errno = EPERM;
        return -1;
    }
    is_open = true;
    return 0;
}

void ReachIoFake::close() { is_open = false; }

int ReachIoFake::send(const char *ifname, uint32_t src, uint32_t dst, const uint8_t *pkt,
                      size_t n) {
    if (!is_open) {
        errno = EBADF;
        return -1;
    }
    uint16_t ident, seq;
    memcpy(&ident, pkt + 4, 2);
    memcpy(&seq, pkt + 6, 2);
    sent.push_back(std::string(ifname) + " " + dotted(src) + " > " + dotted(dst) + " seq " +
                   std::to_string(seq));
    // Queued before the reply; equal keys keep insertion order, so noise comes first even at zero
    // rtt_ms.
    for (auto &junk : noise) queue_.emplace(os_.now_ms, junk);
    noise.clear();
    auto it = hosts.find(dotted(dst));
    if (it == hosts.end()) return static_cast<int>(n);
    const Host &h = it->second;
    if (!h.up || (!h.via.empty() && !h.via.count(ifname))) return static_cast<int>(n);
    if (h.loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < h.loss)
        return static_cast<int>(n);
    queue_.emplace(os_.now_ms + h.rtt_ms, reply(dst, src, ident, seq));
    return static_cast<int>(n);
}

int ReachIoFake::receive(unsigned timeout_ms, uint8_t *buf, size_t size) {
    if (!is_open) {
        errno = EBADF;
        return -1;
    }
    auto next = queue_.begin();
    // A reply due at 107 stays queued when now is 100 and the timeout 5.
    if (next == queue_.end() || next->first > os_.now_ms + static_cast<long long>(timeout_ms)) {
        if (timeout_ms > 0) os_.sleep_ms(timeout_ms);
        return 0;
    }
    if (next->first > os_.now_ms) os_.sleep_ms(static_cast<unsigned>(next->first - os_.now_ms));
    std::vector<uint8_t> d = std::move(next->second);
    queue_.erase(next);
    size_t len = d.size() < size ? d.size() : size;
    memcpy(buf, d.data(), len);
    return static_cast<int>(len);
}
