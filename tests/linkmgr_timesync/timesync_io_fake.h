// Recording fake of the time synchronisation's seam: an NTP server scripted
// by a function of each request, replies arriving after a delay in the
// OsFake's virtual time, and an RTC device that records what it is given.
// Transcript lines (in the OsFake's log):
//   "ntp socket" / "ntp bind" / "ntp resolve NAME" / "ntp connect A.B.C.D:PORT"
//   "ntp wait MS: timeout" / "ntp recv N" / "ntp send N" / "close FD"
//   "rtc open PATH" / "rtc set YYYY-MM-DD hh:mm:ss"
//   "store wait MS: written" / "store wait MS: timeout"
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os_fake.h"
#include "timesync_io.h"

struct FakeNtpReply {
    long long delay_ms;          // after the request
    std::vector<uint8_t> bytes;  // may be empty (an empty datagram)
};

struct TimesyncIoFake : TimesyncIo {
    explicit TimesyncIoFake(OsFake &fake);
    ~TimesyncIoFake() override;

    int socket_result = 7;
    int bind_result = 0;
    int connect_result = 0;
    std::map<std::string, std::string> hosts;  // name -> dotted address; others do not resolve
    bool fail_wait = false;
    bool fail_recv = false;
    int send_result = -2;  // -2: the length given; else this result
    std::set<std::string> devices = {"/dev/rtc0"};

    // The server: replies to one request (none: silent).
    std::function<std::vector<FakeNtpReply>(const std::vector<uint8_t> &request)> server;
    // Another program writes key = value into the settings store at an
    // absolute virtual time (the watch sees it even when nobody waits).
    void store_write_at(long long at_ms, const std::string &key, const std::string &value);
    bool fail_watch = false;  // the store cannot be watched
    // A datagram that arrives at an absolute virtual time, unasked.
    void arrive_at(long long at_ms, const std::vector<uint8_t> &bytes);

    struct Sent {
        long long at_ms;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> requests;
    std::vector<struct rtc_time> rtc_writes;
    std::set<int> open_fds;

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
    std::multiset<long long> store_writes_;
    bool watching_ = false;
    void advance(long long ms);
    OsFake &os_;
    std::multimap<long long, std::vector<uint8_t>> pending_;
    TimesyncIo *prev_;
};

// A server reply to request: mode 4, version 4, stratum 2, LI 0, originate =
// the request's transmit timestamp, transmit = (sec, frac).
std::vector<uint8_t> ntp_reply_to(const std::vector<uint8_t> &request, uint32_t sec, uint32_t frac);
