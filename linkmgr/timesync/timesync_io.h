// The time synchronisation's own effects: the SNTP client's UDP socket and
// name lookup, and the RTC device. Same pattern as the OS seam (common/os.h): the code calls
// timesync_io(), main keeps the Linux implementation, unit tests install a
// fake so an attempt's 6-second waits run in virtual time.
#pragma once

#include <linux/rtc.h>
#include <netinet/in.h>
#include <stddef.h>
#include <sys/types.h>

#include "settings_watch.h"

struct TimesyncIo : SettingsChangeWait {
    virtual ~TimesyncIo() = default;
    // socket(AF_INET, SOCK_DGRAM, 0): the descriptor, or -1.
    virtual int udp_socket() = 0;
    // bind to INADDR_ANY, port 0: 0, or -1.
    virtual int bind_any(int fd) = 0;
    // The first IPv4 address of a host name (gethostbyname): 0, or -1.
    virtual int resolve(const char *name, struct in_addr *ret) = 0;
    virtual int connect_to(int fd, const struct sockaddr_in *to) = 0;
    // select for reading: 1 readable, 0 timed out, -1 error.
    virtual int wait_readable(int fd, unsigned timeout_ms) = 0;
    // recv / send (MSG_NOSIGNAL) on the connected socket.
    virtual ssize_t recv_some(int fd, void *buf, size_t len) = 0;
    virtual ssize_t send_some(int fd, const void *buf, size_t len) = 0;
    virtual void close_fd(int fd) = 0;
    // open(path, O_RDONLY): the descriptor, or -1.
    virtual int rtc_open(const char *path) = 0;
    // ioctl(fd, RTC_SET_TIME, tm).
    virtual int rtc_set_time(int fd, const struct rtc_time *tm) = 0;
    // The settings-write wait is SettingsChangeWait::wait_settings_change.
};

struct TimesyncIoLinux : TimesyncIo {
    int udp_socket() override;
    int bind_any(int fd) override;
    int resolve(const char *name, struct in_addr *ret) override;
    int connect_to(int fd, const struct sockaddr_in *to) override;
    int wait_readable(int fd, unsigned timeout_ms) override;
    ssize_t recv_some(int fd, void *buf, size_t len) override;
    ssize_t send_some(int fd, const void *buf, size_t len) override;
    void close_fd(int fd) override;
    int rtc_open(const char *path) override;
    int rtc_set_time(int fd, const struct rtc_time *tm) override;
    int wait_settings_change(unsigned timeout_ms) override;

private:
    SettingsWatch watch_;
};

// Process-wide; the Linux implementation unless a test installed another.
TimesyncIo &timesync_io();
// Installs impl (null: back to Linux); returns the previous one.
TimesyncIo *timesync_io_install(TimesyncIo *impl);
