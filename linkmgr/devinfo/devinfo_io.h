// The device-info service's own effects: its UDP socket. Same pattern as the
// OS seam (common/os.h): the service calls devinfo_io(), main keeps the Linux
// implementation, unit tests install a fake.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <sys/types.h>

struct DevinfoIo {
    virtual ~DevinfoIo() = default;
    // socket(AF_INET, SOCK_DGRAM, 0): the descriptor, or -1.
    virtual int udp_socket() = 0;
    // bind to INADDR_ANY and port (host order): 0, or -1.
    virtual int bind_any(int fd, uint16_t port) = 0;
    // Adds O_NONBLOCK to the descriptor flags: 0, or -1.
    virtual int set_nonblock(int fd) = 0;
    // Blocks until fd is readable (no time-out: the service has nothing else
    // to do): 1, or -1 on error.
    virtual int wait_readable(int fd) = 0;
    // recvfrom on the non-blocking socket: bytes received (0 or -1 as
    // recvfrom gives them, errno EAGAIN when nothing is queued); *from is the
    // sender.
    virtual ssize_t recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) = 0;
    // Whether addr is one of the device's own: held by one of its interfaces.
    virtual bool is_own_address(const struct in_addr &addr) = 0;
    // sendto: bytes sent, or -1.
    virtual ssize_t send_to(int fd, const void *buf, size_t len, const struct sockaddr_in *to) = 0;
    virtual void close_fd(int fd) = 0;
};

struct DevinfoIoLinux : DevinfoIo {
    int udp_socket() override;
    int bind_any(int fd, uint16_t port) override;
    int set_nonblock(int fd) override;
    int wait_readable(int fd) override;
    ssize_t recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) override;
    bool is_own_address(const struct in_addr &addr) override;
    ssize_t send_to(int fd, const void *buf, size_t len, const struct sockaddr_in *to) override;
    void close_fd(int fd) override;
};

// Process-wide; the Linux implementation unless a test installed another.
DevinfoIo &devinfo_io();
// Installs impl (null: back to Linux); returns the previous one.
DevinfoIo *devinfo_io_install(DevinfoIo *impl);
