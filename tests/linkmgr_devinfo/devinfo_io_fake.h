// Recording fake of the device-info service's socket seam. Its effects go to
// the OsFake's transcript so a test sees them in order with the settings
// writes and shell lines:
//   "udp socket" / "udp bind *:PORT" / "udp nonblock" / "udp close FD"
//   "udp send N to A.B.C.D:PORT" / "udp wait" (": would block" when nothing is queued)
// A receive with nothing queued fails with EAGAIN, as the non-blocking socket does.
#pragma once

#include <stdint.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "devinfo_io.h"
#include "os_fake.h"

struct FakeDatagram {
    std::vector<uint8_t> data;
    std::string to;  // "A.B.C.D:PORT"
};

struct DevinfoIoFake : DevinfoIo {
    explicit DevinfoIoFake(OsFake &fake);
    ~DevinfoIoFake() override;

    int socket_result = 5;
    int bind_result = 0;
    bool fail_wait = false;
    bool fail_recv = false;

    // The device's own addresses (its interfaces'), dotted.
    std::set<std::string> own_addresses = {"127.0.0.1", "10.0.1.2"};
    // Queues a datagram from ip:port for the next receive.
    void push(const std::vector<uint8_t> &data, const char *ip = "127.0.0.1", uint16_t port = 40000);
    std::vector<FakeDatagram> sent;

    int udp_socket() override;
    int bind_any(int fd, uint16_t port) override;
    int set_nonblock(int fd) override;
    int wait_readable(int fd) override;
    ssize_t recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) override;
    bool is_own_address(const struct in_addr &addr) override;
    ssize_t send_to(int fd, const void *buf, size_t len, const struct sockaddr_in *to) override;
    void close_fd(int fd) override;

private:
    struct Incoming {
        std::vector<uint8_t> data;
        struct sockaddr_in from;
    };
    OsFake &os_;
    std::deque<Incoming> incoming_;
    DevinfoIo *prev_;
};
