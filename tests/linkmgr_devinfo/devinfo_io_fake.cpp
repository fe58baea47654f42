/*
 * Stands in for the network of the device-info service: push queues datagrams that recv_from hands
 * out in order, and send_to keeps what the code sends. Constructing the fake installs it as the
 * current DevinfoIo, and destroying it puts the former one back. Most calls leave a line in the
 * OsFake's transcript, but receives and address checks do not.
 */
#include "devinfo_io_fake.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>

namespace {

std::string addr_text(const struct sockaddr_in *a) {
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a->sin_port));
}

}  // namespace

DevinfoIoFake::DevinfoIoFake(OsFake &fake) : os_(fake) { prev_ = devinfo_io_install(this); }

// Fakes that overlap must go in reverse order of construction, or a stale prev_ is installed
// again.
DevinfoIoFake::~DevinfoIoFake() { devinfo_io_install(prev_); }

void DevinfoIoFake::push(const std::vector<uint8_t> &data, const char *ip, uint16_t port) {
    Incoming in;
    in.data = data;
    memset(&in.from, 0, sizeof in.from);
    in.from.sin_family = AF_INET;
    in.from.sin_port = htons(port);
    inet_pton(AF_INET, ip, &in.from.sin_addr);
    incoming_.push_back(in);
}

int DevinfoIoFake::udp_socket() {
    os_.log.push_back("udp socket");
    return socket_result;
}

int DevinfoIoFake::bind_any(int, uint16_t port) {
    os_.log.push_back("udp bind *:" + std::to_string(port));
    return bind_result;
}

int DevinfoIoFake::set_nonblock(int) {
    os_.log.push_back("udp nonblock");
    return 0;
}

int DevinfoIoFake::wait_readable(int) {
    os_.log.push_back("udp wait");
    if (fail_wait) return -1;
    // The datagram stays queued here; recv_from is what removes it.
    if (!incoming_.empty()) return 1;
    // Nothing will ever come: a real wait would block for good.
    os_.log.back() += ": would block";
    return -1;
}

ssize_t DevinfoIoFake::recv_from(int, void *buf, size_t len, struct sockaddr_in *from) {
    if (fail_recv) {
        errno = EIO;
        return -1;
    }
    if (incoming_.empty()) {
        errno = EAGAIN;
        return -1;
    }
    Incoming in = incoming_.front();
    incoming_.pop_front();
    // A datagram longer than len is cut and its rest lost, as on a real UDP socket. An empty one
    // returns 0.
    size_t n = in.data.size() < len ? in.data.size() : len;
    if (n) memcpy(buf, in.data.data(), n);
    *from = in.from;
    return static_cast<ssize_t>(n);
}

bool DevinfoIoFake::is_own_address(const struct in_addr &addr) {
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, ip, sizeof ip);
    // Compared as text, so own_addresses must hold the form inet_ntop prints.
    return own_addresses.count(ip) > 0;
}

ssize_t DevinfoIoFake::send_to(int, const void *buf, size_t len, const struct sockaddr_in *to) {
    FakeDatagram d;
    d.data.assign(static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + len);
    d.to = addr_text(to);
    os_.log.push_back("udp send " + std::to_string(len) + " to " + d.to);
    sent.push_back(d);
    return static_cast<ssize_t>(len);
}

void DevinfoIoFake::close_fd(int fd) { os_.log.push_back("udp close " + std::to_string(fd)); }
