// linkmgr's relay client against small relays written here: each listens on
// /tmp/cmdrelay (a private /tmp), takes one connection and behaves as told.
#include "cmdrelay_client.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fd.h"
#include "os_fake.h"

// Sees the address the client connects with (the server side only ever sees
// the client's unnamed address), then does the real connect.
namespace {
std::mutex g_connect_lock;
socklen_t g_connect_len;
std::string g_connect_addr;
}  // namespace

extern "C" int connect(int fd, const struct sockaddr *addr, socklen_t len) {
    {
        std::lock_guard<std::mutex> hold(g_connect_lock);
        g_connect_len = len;
        g_connect_addr.assign(reinterpret_cast<const char *>(addr), len);
    }
    return static_cast<int>(syscall(SYS_connect, fd, addr, len));
}

namespace {

using Lines = std::vector<std::string>;

const char kPath[] = "/tmp/cmdrelay";
// Bound of the waits for something that should happen, far beyond what it
// takes on a busy machine.
const int kPatienceMs = 30000;

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string answer_bytes(int32_t v, size_t n) {
    return std::string(reinterpret_cast<const char *>(&v), n);
}

// How a fake relay treats its one connection after reading the request line.
struct Behaviour {
    std::string reply;  // written in one write
    bool hold = false;  // then keep the connection until the client closes
};

class FakeRelay {
public:
    explicit FakeRelay(Behaviour b) : b_(std::move(b)) {
        unlink(kPath);
        fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, kPath);
        EXPECT_EQ(0, bind(fd_.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr));
        EXPECT_EQ(0, listen(fd_.get(), 4));
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeRelay() {
        thread_.join();
        unlink(kPath);
    }
    // The bytes the client sent, up to CR LF or the end of its request.
    std::string request() {
        std::lock_guard<std::mutex> hold(lock_);
        return request_;
    }

private:
    void serve() {
        struct pollfd p = {fd_.get(), POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) != 1) return;  // client never came: the test fails on its own
        UniqueFd c(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c.valid()) return;
        std::string got;
        char buf[256];
        long long end = now_ms() + kPatienceMs;
        while (got.find("\r\n") == std::string::npos && got.size() < 127 && now_ms() < end) {
            struct pollfd q = {c.get(), POLLIN, 0};
            if (poll(&q, 1, static_cast<int>(end - now_ms())) != 1) break;
            ssize_t n = read(c.get(), buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            request_ = got;
        }
        if (!b_.reply.empty()) (void)send(c.get(), b_.reply.data(), b_.reply.size(), MSG_NOSIGNAL);
        if (b_.hold) {
            struct pollfd q = {c.get(), POLLIN, 0};
            // Until the client closes (readable at end of file).
            while (poll(&q, 1, kPatienceMs) == 1 && read(c.get(), buf, sizeof buf) > 0) {
            }
        }
    }

    Behaviour b_;
    UniqueFd fd_;
    std::thread thread_;
    std::mutex lock_;
    std::string request_;
};

// A socket file nobody listens on: what a crashed relay leaves behind.
void make_stale_socket() {
    unlink(kPath);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, kPath);
    ASSERT_EQ(0, bind(fd.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr));
}

enum RelayKind { NO_RELAY, STALE_SOCKET, FAKE };

struct Case {
    const char *name;
    RelayKind relay;
    Behaviour behaviour;
    int want;
    const char *message;  // gated diagnostic, null for none
    int timeout_s;
    bool waits_out;  // returns at its timeout; else long before it
};

TEST(CmdrelayRequest, ResultsAndDiagnostics) {
    const int32_t kTwoBytesOfTwo = static_cast<int32_t>(0xFFFF0002u);  // little-endian device
    const Case cases[] = {
        {"answers 4 bytes", FAKE, {answer_bytes(2, 4)}, 2, nullptr, 30, false},
        {"answers 0", FAKE, {answer_bytes(0, 4)}, 0, nullptr, 30, false},
        {"answers 2 bytes: low half of -1 replaced",
         FAKE,
         {answer_bytes(2, 2)},
         kTwoBytesOfTwo,
         nullptr,
         30,
         false},
        {"answers 6 bytes: the first 4 count",
         FAKE,
         {answer_bytes(7, 4) + "zz"},
         7,
         nullptr,
         30,
         false},
        {"closes without answer", FAKE, {}, -1, "error return.\n", 30, false},
        // The device's 2 s; the fake holds on until the client closes.
        {"never answers", FAKE, {"", true}, -1, "recv result failed!\n", 2, true},
        {"no relay", NO_RELAY, {}, 0, "create cmdrelay client failed!\n", 30, false},
        {"stale socket", STALE_SOCKET, {}, 0, "create cmdrelay client failed!\n", 30, false},
    };
    for (const Case &c : cases) {
        for (const char *gate : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.name) + ", print_log_en=" + gate);
            OsFake fake;
            fake.settings["print_log_en"] = gate;
            int got;
            long long took;
            {
                std::unique_ptr<FakeRelay> relay;
                if (c.relay == FAKE) relay = std::make_unique<FakeRelay>(c.behaviour);
                if (c.relay == STALE_SOCKET) make_stale_socket();
                long long start = now_ms();
                got = cmdrelay_request("GET_WIFI_STAT", c.timeout_s);
                took = now_ms() - start;
                if (relay) {
                    EXPECT_EQ("GET_WIFI_STAT\r\n", relay->request());
                }
            }
            unlink(kPath);
            EXPECT_EQ(c.want, got);
            if (c.waits_out) {
                EXPECT_GE(took, c.timeout_s * 1000 - 100);
            } else {
                EXPECT_LT(took, c.timeout_s * 1000 / 2);
            }
            std::vector<std::string> want_log;
            if (c.message && strcmp(gate, "1") == 0)
                want_log.push_back(std::string("syslog: ") + c.message);
            EXPECT_EQ(want_log, fake.effects({"syslog: "}));
        }
    }
}

TEST(CmdrelayRequest, TwoBytesNeverReadAsConnected) {
    OsFake fake;
    FakeRelay relay({answer_bytes(2, 2)});
    int got = cmdrelay_request("GET_WIFI_STAT", 2);
    EXPECT_LT(got, 0);
    EXPECT_NE(2, got);
}

TEST(CmdrelayRequest, RequestLineOnTheWire) {
    struct {
        const char *name;
        std::string text;
        std::string wire;
    } cases[] = {
        {"route command", "route del default", "route del default\r\n"},
        {"125 characters arrive whole", std::string(125, 'r'), std::string(125, 'r') + "\r\n"},
        // Longer texts are never sent by linkmgr; the buffer cuts them, so the
        // relay sees no CR LF and refuses the line.
        {"126 characters lose the LF", std::string(126, 'r'), std::string(126, 'r') + "\r"},
        {"200 characters", std::string(200, 'r'), std::string(127, 'r')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OsFake fake;
        FakeRelay relay({answer_bytes(0, 4)});
        EXPECT_EQ(0, cmdrelay_request(c.text.c_str(), 2));
        EXPECT_EQ(c.wire, relay.request());
    }
}

TEST(CmdrelayDial, AddressIsFamilyAndPathWithoutNul) {
    OsFake fake;
    FakeRelay relay({answer_bytes(0, 4)});
    UniqueFd fd(cmdrelay_dial(2000));
    ASSERT_TRUE(fd.valid());
    std::string addr;
    socklen_t len;
    {
        std::lock_guard<std::mutex> hold(g_connect_lock);
        len = g_connect_len;
        addr = g_connect_addr;
    }
    EXPECT_EQ(15u, len);
    sa_family_t family;
    memcpy(&family, addr.data(), sizeof family);
    EXPECT_EQ(AF_UNIX, family);
    EXPECT_EQ("/tmp/cmdrelay", addr.substr(sizeof family));
    EXPECT_EQ(FD_CLOEXEC, fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    // Let the fake relay finish its one connection.
    (void)!write(fd.get(), "x\r\n", 3);
}

// A relay that hangs while holding its socket: it never accepts, and its
// backlog is full. A blocking connect would wait for ever there.
TEST(CmdrelayRequest, FullBacklogCostsTheTimeLimitEveryTime) {
    unlink(kPath);
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, kPath);
    ASSERT_EQ(0, bind(listener.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(listener.get(), 0));
    std::vector<UniqueFd> queued;
    for (int i = 0; i < 100; i++) {
        UniqueFd c(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (connect(c.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
            ASSERT_EQ(EAGAIN, errno);
            break;
        }
        queued.push_back(std::move(c));
    }
    ASSERT_FALSE(queued.empty());

    OsFake fake;
    fake.settings["print_log_en"] = "1";
    std::vector<std::future<std::pair<int, long long>>> tries;
    bool all_done = true;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        tries.push_back(std::async(std::launch::async, [] {
            long long start = now_ms();
            int got = cmdrelay_request("GET_WIFI_STAT", 2);
            return std::make_pair(got, now_ms() - start);
        }));
        if (tries.back().wait_for(std::chrono::seconds(6)) != std::future_status::ready) {
            ADD_FAILURE() << "the request did not return";
            all_done = false;
            break;
        }
        auto r = tries.back().get();
        EXPECT_EQ(-1, r.first);
        EXPECT_GE(r.second, 1900);
        EXPECT_LE(r.second, 3000);
    }
    // A hung request wakes up (refused) once the listener is gone.
    listener.reset();
    unlink(kPath);
    if (!all_done) return;
    EXPECT_EQ((Lines{"syslog: recv result failed!\n", "syslog: recv result failed!\n",
                     "syslog: recv result failed!\n"}),
              fake.effects({"syslog: "}));
}

// Anyone can bind /tmp/cmdrelay while the relay is down. Such a listener is
// no relay: it gets no command line, and its answers are never believed.
TEST(CmdrelayRequest, ListenerNotRunByRootIsNoRelay) {
    unlink(kPath);
    int ready[2], got[2];
    ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(got, O_CLOEXEC));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(got[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, kPath);
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(fd, 4) != 0)
            _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) _exit(5);
        int c = accept(fd, nullptr, nullptr);
        // Whatever arrives until the client closes, then a forged "connected".
        char buf[256];
        struct pollfd q = {c, POLLIN, 0};
        ssize_t n;
        while (poll(&q, 1, 3000) == 1 && (n = read(c, buf, sizeof buf)) > 0) {
            if (write(got[1], buf, static_cast<size_t>(n)) != n) _exit(6);
        }
        int32_t two = 2;
        (void)send(c, &two, sizeof two, MSG_NOSIGNAL);
        _exit(0);
    }
    close(ready[1]);
    close(got[1]);
    char r;
    ASSERT_EQ(1, read(ready[0], &r, 1));
    close(ready[0]);

    OsFake fake;
    fake.settings["print_log_en"] = "1";
    EXPECT_EQ(0, cmdrelay_request("GET_WIFI_STAT", 2));
    std::string received;
    char buf[256];
    ssize_t n;
    while ((n = read(got[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
    close(got[0]);
    int status;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unlink(kPath);
    EXPECT_EQ("", received);
    EXPECT_EQ((Lines{"syslog: cmdrelay client: /tmp/cmdrelay is held by uid 65534, not root; not used\n",
                     "syslog: create cmdrelay client failed!\n"}),
              fake.effects({"syslog: "}));
}

}  // namespace
