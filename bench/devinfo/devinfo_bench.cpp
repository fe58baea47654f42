// Device-info service figures: round-trip latency of a query from a loopback
// client (median, p99), loss and latency at a paced 2,000 queries/s, and the
// most queries/s the service sustains with a window of requests in flight,
// beside a bare UDP responder (receive, send the 162 bytes back) measured the
// same way: the most any service on this socket layer could answer.
//
// The service is the real one (DevInfoTask with its socket and the settings
// library on files of a temporary directory); its printed lines go to
// /dev/null. Runs in a network namespace of its own (needs root), so port
// 2700 of the machine is never touched.
//
//   devinfo_bench [seconds-per-phase]
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "devinfo.h"
#include "nvram_paths.h"
#include "os_linux.h"
#include "task.h"
#include "tasks.h"

namespace {

// The Linux seam with the service's printed lines sent to /dev/null.
struct QuietOs : OsLinux {
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    void out(const char *text) override {
        if (write(null_fd, text, strlen(text)) < 0) {
        }
    }
};

double now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int lo_up() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strcpy(ifr.ifr_name, "lo");
    int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
    if (rc == 0) {
        ifr.ifr_flags |= IFF_UP;
        rc = ioctl(fd, SIOCSIFFLAGS, &ifr);
    }
    close(fd);
    return rc;
}

constexpr uint16_t kBarePort = 2701;

int client_socket(uint16_t port = kDevInfoPort) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
    return fd;
}

// A query of full size whose header carries a sequence number.
void query(uint8_t rec[kDevInfoMsgSize], uint32_t seq) {
    memset(rec, 0, kDevInfoMsgSize);
    rec[0] = DEVICE_QRY;
    memcpy(rec + 4, &seq, sizeof seq);
}

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5);
    return v[i];
}

void wait_for_service() {
    int fd = client_socket();
    struct timeval tv = {0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t rec[kDevInfoMsgSize], buf[2048];
    for (int i = 0; i < 100; i++) {
        query(rec, 0);
        send(fd, rec, sizeof rec, 0);
        if (recv(fd, buf, sizeof buf, 0) == static_cast<ssize_t>(kDevInfoMsgSize)) break;
    }
    // Answers to the tries sent while the store was still opening come late;
    // let them arrive here rather than at the next client socket.
    usleep(300000);
    close(fd);
}

void sequential(int seconds) {
    int fd = client_socket();
    struct timeval tv = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t rec[kDevInfoMsgSize], buf[2048];
    std::vector<double> rtt;
    int lost = 0, icmp_errors = 0;
    double end = now_us() + seconds * 1e6;
    for (uint32_t seq = 1; now_us() < end; seq++) {
        query(rec, seq);
        double t0 = now_us();
        send(fd, rec, sizeof rec, 0);
        ssize_t n;
        uint32_t got = 0;
        int refused = 0;
        do {  // a reply that came after its time-out is skipped
            n = recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == ECONNREFUSED && refused++ < 3) {
                icmp_errors++;
                continue;
            }
            if (n == static_cast<ssize_t>(kDevInfoMsgSize)) memcpy(&got, buf + 4, sizeof got);
        } while ((n == static_cast<ssize_t>(kDevInfoMsgSize) && got != seq) ||
                 (n < 0 && errno == ECONNREFUSED && refused <= 3));
        if (n != static_cast<ssize_t>(kDevInfoMsgSize)) {
            if (lost++ == 0)
                fprintf(stderr, "first loss: query %u: %s\n", seq, n < 0 ? strerror(errno) : "short");
            continue;
        }
        rtt.push_back(now_us() - t0);
    }
    close(fd);
    printf("sequential round trips: %zu in %d s (%.0f q/s), lost %d, ICMP errors %d\n",
           rtt.size(), seconds, rtt.size() / static_cast<double>(seconds), lost, icmp_errors);
    printf("  round trip: median %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us\n",
           pct(rtt, 50), pct(rtt, 99), pct(rtt, 99.9), pct(rtt, 100));
}

// Sends at a fixed rate from one thread, receives on another; replies are
// matched to requests by the echoed header.
void paced(int rate, int seconds) {
    int fd = client_socket();
    const uint32_t total = static_cast<uint32_t>(rate) * static_cast<uint32_t>(seconds);
    std::vector<double> sent_at(total + 1, 0), got_at(total + 1, 0);
    std::atomic<bool> done{false};
    std::thread rx([&] {
        struct timeval tv = {0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        uint8_t buf[2048];
        while (!done) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n != static_cast<ssize_t>(kDevInfoMsgSize)) continue;
            uint32_t seq;
            memcpy(&seq, buf + 4, sizeof seq);
            if (seq >= 1 && seq <= total && got_at[seq] == 0) got_at[seq] = now_us();
        }
    });
    uint8_t rec[kDevInfoMsgSize];
    double start = now_us(), step = 1e6 / rate;
    for (uint32_t seq = 1; seq <= total; seq++) {
        double due = start + (seq - 1) * step;
        while (now_us() < due) {
            double left = due - now_us();
            if (left > 200) usleep(static_cast<useconds_t>(left - 100));
        }
        query(rec, seq);
        sent_at[seq] = now_us();
        send(fd, rec, sizeof rec, 0);
    }
    double send_span = now_us() - start;
    usleep(1500000);  // the service answers within its 1-second pass
    done = true;
    rx.join();
    close(fd);
    std::vector<double> rtt;
    uint32_t lost = 0;
    for (uint32_t s = 1; s <= total; s++) {
        if (got_at[s] == 0)
            lost++;
        else
            rtt.push_back(got_at[s] - sent_at[s]);
    }
    printf("paced %d q/s for %d s: sent %u (at %.0f q/s), answered %zu, lost %u\n", rate, seconds,
           total, total / (send_span / 1e6), rtt.size(), lost);
    printf("  round trip: median %.1f us, p99 %.1f us, max %.1f us\n", pct(rtt, 50), pct(rtt, 99),
           pct(rtt, 100));
}

// The bare responder: a blocking receive and a send of the record back.
void bare_responder() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(kBarePort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0) return;
    uint8_t buf[1024];
    for (;;) {
        struct sockaddr_in from;
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from), &len);
        if (n <= 0) continue;
        (void)sendto(fd, buf, kDevInfoMsgSize, 0, reinterpret_cast<struct sockaddr *>(&from), len);
    }
}

// Keeps a window of requests in flight for the given time: the most the
// service answers per second.
double saturate(int window, int seconds, uint16_t port = kDevInfoPort, const char *what = "service") {
    int fd = client_socket(port);
    struct timeval tv = {0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t rec[kDevInfoMsgSize], buf[2048];
    uint32_t seq = 0;
    for (int i = 0; i < window; i++) {
        query(rec, ++seq);
        send(fd, rec, sizeof rec, 0);
    }
    uint64_t answered = 0, timeouts = 0;
    double start = now_us(), end = start + seconds * 1e6;
    while (now_us() < end) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == static_cast<ssize_t>(kDevInfoMsgSize)) {
            answered++;
        } else {
            timeouts++;  // a request was lost: put another in flight
        }
        query(rec, ++seq);
        send(fd, rec, sizeof rec, 0);
    }
    double secs = (now_us() - start) / 1e6;
    close(fd);
    printf("%s saturated with %d in flight: %.0f q/s answered over %.1f s (%llu stalls)\n", what,
           window, answered / secs, secs, static_cast<unsigned long long>(timeouts));
    return answered / secs;
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    if (seconds <= 0) seconds = 5;
    if (unshare(CLONE_NEWNET) != 0 || lo_up() != 0) {
        fprintf(stderr, "devinfo_bench: needs root for a network namespace of its own: %s\n",
                strerror(errno));
        return 1;
    }
    char dir[] = "/tmp/devinfo-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        return 1;
    }
    // Two directories, as on the device (/tmp/nvram and /etc/nvram): the
    // store locks each one while it loads or commits.
    std::string running = std::string(dir) + "/run/nvram.db";
    std::string persistent = std::string(dir) + "/etc/nvram.db";
    nvram_store_paths(running.c_str(), persistent.c_str());

    static QuietOs quiet;
    os_install(&quiet);
    create_task("DevInfoTask", 99, 0, 40960, DevInfoTask, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    wait_for_service();

    std::thread(bare_responder).detach();
    printf("device-info service, loopback client, settings library on files\n");
    sequential(seconds);
    paced(2000, seconds);
    // Alternating, so both meet the same load of the machine.
    double svc = 0, bare = 0;
    for (int round = 0; round < 3; round++) {
        svc += saturate(16, seconds);
        bare += saturate(16, seconds, kBarePort, "bare UDP responder");
    }
    printf("service / bare responder throughput: %.2f (mean of 3 alternating runs each)\n", svc / bare);

    std::string cleanup = std::string("rm -rf ") + dir;
    if (system(cleanup.c_str()) != 0) {
    }
    fflush(stdout);
    _exit(0);  // the service thread never ends
}
