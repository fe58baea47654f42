// Fake of the reachability tracker's raw socket, in the OS fake's virtual
// time: hosts a test sets up answer (after their round-trip time) the
// requests that leave through an interface they can be reached from; a
// seeded random loss drops requests.
#pragma once

#include <stdint.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reach_io.h"

struct OsFake;

struct ReachIoFake : ReachIo {
    explicit ReachIoFake(OsFake &os);
    ~ReachIoFake() override;

    struct Host {
        bool up = true;
        unsigned rtt_ms = 7;
        double loss = 0;                 // chance that a request (or its reply) is lost
        std::set<std::string> via;       // interfaces it is reached through; empty: all
    };
    std::map<std::string, Host> hosts;   // by dotted address
    Host &host(const std::string &addr) { return hosts[addr]; }
    std::mt19937 rng{20270104};

    bool fail_open = false;
    bool is_open = false;
    int opens = 0;
    // "eth0 10.0.1.100 > 10.99.1.1 seq 5", one per request.
    std::vector<std::string> sent;
    // Replies that are not the tracker's: received before the real ones.
    std::vector<std::vector<uint8_t>> noise;

    int open() override;
    void close() override;
    int send(const char *ifname, uint32_t src, uint32_t dst, const uint8_t *pkt, size_t n) override;
    int receive(unsigned timeout_ms, uint8_t *buf, size_t size) override;

    // An echo reply from src as the kernel hands it to a raw socket.
    static std::vector<uint8_t> reply(uint32_t src, uint32_t dst, uint16_t ident, uint16_t seq,
                                      uint8_t type = 0);

private:
    OsFake &os_;
    std::multimap<long long, std::vector<uint8_t>> queue_;
    ReachIo *prev_;
};
