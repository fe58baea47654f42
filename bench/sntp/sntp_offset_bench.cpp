// SNTP figures: how far the clock the client would set lies from the
// server's clock. The client takes the server's transmit timestamp as it is
// (no delay correction), so it sets a time that is behind by the reply's
// flight time plus its own processing. Here server and client share one
// kernel clock, so the true offset is zero and every microsecond measured is
// the client's error.
//
// Run inside the device sandbox against an NTP server (bench/sntp/run.sh):
//   sntp_offset_bench SERVER_IPV4 [samples]
// The clock and the hardware clock are never touched: the seams record the
// set instead.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ntp_packet.h"
#include "os_linux.h"
#include "sntp.h"
#include "timesync_io.h"

namespace {

// The Linux seam, with the clock set recorded instead of made and the
// settings served from memory.
struct RecordingOs : OsLinux {
    std::map<std::string, std::string> settings;
    struct timeval asked = {0, 0}, at = {0, 0};
    int sets = 0;
    const char *setting_get(const char *key) override {
        auto it = settings.find(key);
        return it == settings.end() ? nullptr : it->second.c_str();
    }
    int set_time(const struct timeval *tv) override {
        gettimeofday(&at, nullptr);
        asked = *tv;
        sets++;
        return 0;
    }
    void syslog(int, const char *) override {}
};

// The Linux sockets, with no RTC device.
struct NoRtcIo : TimesyncIoLinux {
    int rtc_open(const char *) override { return -1; }
    int rtc_set_time(int, const struct rtc_time *) override { return -1; }
};

double us(const struct timeval &tv) { return tv.tv_sec * 1e6 + tv.tv_usec; }
// Exact, for the breakdown; the client itself uses its shift-and-subtract form.
double us(NtpStamp s) {
    return (static_cast<double>(static_cast<uint32_t>(s.sec - kNtpUnixOffset))) * 1e6 +
           s.frac * 1e6 / 4294967296.0;
}
double now_us() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return us(tv);
}

NtpStamp stamp_at(const uint8_t *p) {
    return {static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3],
            static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7]};
}

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5)];
}

void summary(const char *what, const std::vector<double> &v) {
    printf("  %-44s median %8.1f us  p99 %8.1f us  min %8.1f  max %8.1f\n", what, pct(v, 50),
           pct(v, 99), pct(v, 0), pct(v, 100));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: sntp_offset_bench SERVER_IPV4 [samples]\n");
        return 2;
    }
    int samples = argc > 2 ? atoi(argv[2]) : 200;
    static RecordingOs ros;
    static NoRtcIo io;
    os_install(&ros);
    timesync_io_install(&io);
    ros.settings["ntp_server"] = argv[1];

    struct sockaddr_in server;
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons(123);
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
        fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
        return 2;
    }

    // The exchange step by step, as the client makes it, many times.
    std::vector<double> err, rtt, flight, corrected, conversion;
    double first_err = 0;
    int refused = 0, lost = 0;
    for (int i = 0; i < samples; i++) {
        int fd = io.udp_socket();
        if (fd < 0 || io.bind_any(fd) != 0 || io.connect_to(fd, &server) != 0) {
            perror("socket");
            return 1;
        }
        NtpStamp sent;
        uint8_t rx[kNtpPacketSize] = {};
        ssize_t n = -1;
        double t1 = now_us();
        if (SendNtpPacket(fd, &sent) == static_cast<int>(kNtpPacketSize) &&
            io.wait_readable(fd, 2000) == 1)
            n = io.recv_some(fd, rx, sizeof rx);
        double t4 = now_us();
        io.close_fd(fd);
        if (n <= 0) {
            lost++;
            continue;
        }
        if (ntp_reply_check(rx, static_cast<size_t>(n), &sent) != kNtpReplyOk) {
            refused++;
            continue;
        }
        SetTimeFromNtp(rx);
        double t2 = us(stamp_at(rx + 32)), t3 = us(stamp_at(rx + 40));
        double delay = (t4 - t1) - (t3 - t2);
        double e = us(ros.asked) - us(ros.at);
        if (err.empty()) first_err = e;
        err.push_back(e);
        rtt.push_back(t4 - t1);
        // The server's time, exactly converted, against the moment of the set:
        // what the missing delay correction alone costs.
        flight.push_back(t3 - us(ros.at));
        conversion.push_back(us(ros.asked) - t3);
        // An RFC 5905 client takes the server's time plus half the delay as
        // the time of arrival.
        corrected.push_back(t3 + delay / 2 - t4);
    }
    printf("SNTP against %s: %d exchanges, %zu used, %d lost, %d refused\n", argv[1], samples,
           err.size(), lost, refused);
    summary("set time - real time (the client's error)", err);
    summary("  of which: no delay correction", flight);
    summary("  of which: fraction->microsecond conversion", conversion);
    summary("round trip (real clock)", rtt);
    summary("error with half-delay correction, exact", corrected);
    printf("  first exchange (neighbour lookup, cold caches): %.1f us\n", first_err);

    // One whole attempt as the time sync task makes it (6 s before the request).
    ros.sets = 0;
    int rc = SyncNtpTime();
    if (rc == 0 && ros.sets == 1)
        printf("full SyncNtpTime attempt: set %.1f us from the real time\n",
               us(ros.asked) - us(ros.at));
    else
        printf("full SyncNtpTime attempt failed (%d)\n", rc);
    return 0;
}
