/*
 * Plays the network, the settings store's watch and the RTC in the OsFake's virtual time.
 * Datagrams wait in pending_, ordered by arrival: send_some and arrive_at put them in,
 * wait_readable moves the clock to the earliest, and recv_some takes it out. store_write_at and
 * wait_settings_change share store_writes_ in a similar way. The destructor reinstalls the former
 * seam, so nested fakes must end in reverse order.
 */
#include "timesync_io_fake.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

TimesyncIoFake::TimesyncIoFake(OsFake &fake) : os_(fake) { prev_ = timesync_io_install(this); }

TimesyncIoFake::~TimesyncIoFake() { timesync_io_install(prev_); }

void TimesyncIoFake::advance(long long ms) {
    // An arrival or write already past gives a negative ms, which the cast below would turn into a
    // huge sleep.
    if (ms <= 0) return;
    // Virtual time moves as in a sleep (events fire); the line is not a sleep.
    size_t at = os_.log.size();
    os_.sleep_ms(static_cast<unsigned>(ms));
    // Everything logged since at goes, including lines that an event logs during the sleep.
    os_.log.erase(os_.log.begin() + static_cast<long>(at));
}

void TimesyncIoFake::arrive_at(long long at_ms, const std::vector<uint8_t> &bytes) {
    pending_.emplace(at_ms, bytes);
}

int TimesyncIoFake::udp_socket() {
    os_.log.push_back("ntp socket");
    if (socket_result >= 0) open_fds.insert(socket_result);
    return socket_result;
}

int TimesyncIoFake::bind_any(int) {
    os_.log.push_back("ntp bind");
    return bind_result;
}

int TimesyncIoFake::resolve(const char *name, struct in_addr *ret) {
    os_.log.push_back(std::string("ntp resolve ") + name);
    auto it = hosts.find(name);
    if (it == hosts.end()) return -1;
    return inet_pton(AF_INET, it->second.c_str(), ret) == 1 ? 0 : -1;
}

int TimesyncIoFake::connect_to(int, const struct sockaddr_in *to) {
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &to->sin_addr, ip, sizeof ip);
    os_.log.push_back(std::string("ntp connect ") + ip + ":" + std::to_string(ntohs(to->sin_port)));
    return connect_result;
}

void TimesyncIoFake::store_write_at(long long at_ms, const std::string &key, const std::string &value) {
    // The set wakes the watcher and the event changes the value; both need the same time, or a
    // woken caller could read the old value.
    store_writes_.insert(at_ms);
    os_.at(at_ms, [this, key, value] { os_.settings[key] = value; });
}

int TimesyncIoFake::wait_settings_change(unsigned timeout_ms) {
    if (fail_watch) return -1;
    // The first call starts the watch and returns 1 with no wait and no log line.
    if (!watching_) {
        watching_ = true;
        return 1;
    }
    long long deadline = os_.now_ms + timeout_ms;
    std::string head = "store wait " + std::to_string(timeout_ms);
    // From time 0 with a timeout of 1000, a write at 500 moves the clock by 500. A write already
    // past returns 1 at once, and one exactly at the deadline still counts.
    if (!store_writes_.empty() && *store_writes_.begin() <= deadline) {
        advance(*store_writes_.begin() - os_.now_ms);
        // Erasing by iterator drops one entry, so two writes at the same time give two wake-ups.
        store_writes_.erase(store_writes_.begin());
        os_.log.push_back(head + ": written");
        return 1;
    }
    advance(timeout_ms);
    os_.log.push_back(head + ": timeout");
    return 0;
}

int TimesyncIoFake::wait_readable(int, unsigned timeout_ms) {
    if (fail_wait) return -1;
    long long deadline = os_.now_ms + timeout_ms;
    if (!pending_.empty() && pending_.begin()->first <= deadline) {
        advance(pending_.begin()->first - os_.now_ms);
        return 1;
    }
    advance(timeout_ms);
    os_.log.push_back("ntp wait " + std::to_string(timeout_ms) + ": timeout");
    return 0;
}

ssize_t TimesyncIoFake::recv_some(int, void *buf, size_t len) {
    // The arrival time is not checked here: without wait_readable first, a future datagram is
    // taken early.
    if (fail_recv || pending_.empty()) return -1;
    std::vector<uint8_t> d = pending_.begin()->second;
    pending_.erase(pending_.begin());
    // As with a UDP socket, bytes beyond len are lost with the datagram; an empty one returns 0.
    size_t n = d.size() < len ? d.size() : len;
    if (n) memcpy(buf, d.data(), n);
    os_.log.push_back("ntp recv " + std::to_string(n));
    return static_cast<ssize_t>(n);
}

ssize_t TimesyncIoFake::send_some(int, const void *buf, size_t len) {
    os_.log.push_back("ntp send " + std::to_string(len));
    // A forced result returns before the request is recorded or the server asked.
    if (send_result != -2) return send_result;
    std::vector<uint8_t> req(static_cast<const uint8_t *>(buf),
                             static_cast<const uint8_t *>(buf) + len);
    requests.push_back({os_.now_ms, req});
    if (server) {
        for (const FakeNtpReply &r : server(req)) pending_.emplace(os_.now_ms + r.delay_ms, r.bytes);
    }
    return static_cast<ssize_t>(len);
}

void TimesyncIoFake::close_fd(int fd) {
    os_.log.push_back("close " + std::to_string(fd));
    open_fds.erase(fd);
}

int TimesyncIoFake::rtc_open(const char *path) {
    os_.log.push_back(std::string("rtc open ") + path);
    if (!devices.count(path)) return -1;
    open_fds.insert(9);
    return 9;
}

int TimesyncIoFake::rtc_set_time(int, const struct rtc_time *tm) {
    char buf[64];
    snprintf(buf, sizeof buf, "rtc set %04d-%02d-%02d %02d:%02d:%02d", tm->tm_year + 1900,
             tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
    os_.log.push_back(buf);
    rtc_writes.push_back(*tm);
    return 0;
}


std::vector<uint8_t> ntp_reply_to(const std::vector<uint8_t> &request, uint32_t sec, uint32_t frac) {
    std::vector<uint8_t> r(48, 0);
    r[0] = 0x24;  // LI 0, VN 4, mode 4
    r[1] = 2;
    r[2] = 4;
    r[3] = 0xe9;
    if (request.size() >= 48) memcpy(&r[24], &request[40], 8);
    const uint32_t words[2] = {sec, frac};
    for (int w = 0; w < 2; w++)
        for (int i = 0; i < 4; i++) {
            // Big-endian: a sec of 0x01020304 puts 1, 2, 3, 4 at bytes 40 to 43, and frac follows
            // at 44.
            r[40 + 4 * w + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
            r[32 + 4 * w + i] = r[40 + 4 * w + i];  // receive = transmit
        }
    return r;
}
