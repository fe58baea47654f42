// The relay service (the built cmdrelay binary, run as a child in a private
// /tmp) against linkmgr's client and against raw sockets.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <grp.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmdrelay_client.h"
#include "fd.h"
#include "os_fake.h"

extern char **environ;

namespace {

const char kPath[] = "/tmp/cmdrelay";
const char kFakeBin[] = "/tmp/fakebin";

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool exists(const char *path) { return access(path, F_OK) == 0; }

std::string slurp(const char *path) {
    std::string s;
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return "<missing>";
    char buf[4096];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

void put(const char *path, const std::string &text, mode_t mode = 0644) {
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    ASSERT_TRUE(fd.valid()) << path;
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd.get(), text.data(), text.size()));
    fchmod(fd.get(), mode);
}

// Starts the relay with the fake tools first on PATH (or with PATH set to
// only_path); stderr to err_path.
pid_t spawn_relay(const char *err_path, const char *only_path = nullptr) {
    const char *path = getenv("PATH");
    std::string env_path =
        std::string("PATH=") +
        (only_path ? only_path
                   : std::string(kFakeBin) + ":" + (path ? path : "/usr/sbin:/usr/bin:/sbin:/bin"));
    char *const envp[] = {const_cast<char *>(env_path.c_str()), nullptr};
    char *const argv[] = {const_cast<char *>(CMDRELAY_BIN), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, CMDRELAY_BIN, &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Connected raw client, or an invalid fd.
UniqueFd dial() {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, kPath);
    if (connect(fd.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) fd.reset();
    return fd;
}

// Bounds of the waits for something that should happen: far beyond what it
// takes on a busy machine, so only a relay that never does it fails.
const int kPatienceMs = 120000;
const int kPatienceS = kPatienceMs / 1000;

// Waits until the relay accepts connections.
bool wait_ready() {
    for (long long end = now_ms() + kPatienceMs; now_ms() < end; usleep(10000)) {
        if (dial().valid()) return true;
    }
    return false;
}

// Waits until path exists.
bool wait_file(const char *path) {
    for (long long end = now_ms() + kPatienceMs; now_ms() < end; usleep(10000)) {
        if (exists(path)) return true;
    }
    return false;
}

// Nothing to read on fd yet (no answer, not closed).
bool silent(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Exit status of pid within ms, or -1 if it is still running.
int wait_exit(pid_t pid, int ms) {
    for (long long end = now_ms() + ms; now_ms() < end; usleep(10000)) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
}

struct Reply {
    ssize_t n;      // bytes read: 0 end of file, -1 nothing within the wait or an error
    int err;        // errno of a failed read (ECONNRESET: closed with our bytes unread)
    int32_t value;  // when n == 4
    long long ms;   // from the call to the reply
};

// Sends bytes (optionally half-closing) and waits up to wait_ms for the reply.
Reply exchange(int fd, const std::string &bytes, bool shut, int wait_ms) {
    long long start = now_ms();
    if (!bytes.empty()) (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (shut) shutdown(fd, SHUT_WR);
    Reply r = {-1, 0, 0, 0};
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) == 1) {
        char buf[8];
        r.n = read(fd, buf, sizeof buf);
        if (r.n < 0) r.err = errno;
        if (r.n == 4) memcpy(&r.value, buf, 4);
    }
    r.ms = now_ms() - start;
    return r;
}

// A command that holds the executor until the test removes /tmp/hold, and
// says when it has started.
const char kHeld[] =
    "touch /tmp/held; while [ -e /tmp/hold ]; do sleep 0.05; done\r\n";

const char kFakeWpaCli[] =
    "#!/bin/sh\n"
    "echo \"$@\" > /tmp/wpa_cli.args\n"
    "[ -f /tmp/wpa_cli.hang ] && sleep 10\n"
    "cat /tmp/wpa_cli.reply 2>/dev/null\n"
    "exit 0\n";

class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(kFakeBin, 0755);
        put("/tmp/fakebin/wpa_cli", kFakeWpaCli, 0755);
        pid_ = spawn_relay("/tmp/relay.err");
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(wait_ready()) << slurp("/tmp/relay.err");
    }
    void TearDown() override {
        unlink("/tmp/hold");  // a failed test must not leave a held command looping
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // Sanitizer reports of the relay land in its stderr (shared with its commands).
        std::string err = slurp("/tmp/relay.err");
        EXPECT_EQ(std::string::npos, err.find("Sanitizer")) << err;
        EXPECT_EQ(std::string::npos, err.find("runtime error")) << err;
    }
    // linkmgr's client, with its gate shut. Its own 2 s wait is only meant
    // where a test is about that wait.
    int request(const std::string &text, int timeout_s = kPatienceS) {
        OsFake fake;
        return cmdrelay_request(text.c_str(), timeout_s);
    }
    pid_t pid_ = -1;
};

TEST_F(Relay, AnswersTheExitStatus) {
    struct {
        const char *cmd;
        int want;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"false", 1},
        {"no_such_tool_here", 127},
        // Killed by a signal: 128 + the signal, as the shell shows it.
        {"kill -TERM $$", 128 + SIGTERM},
        // The relay ignores SIGPIPE; its commands must not.
        {"kill -PIPE $$", 128 + SIGPIPE},
        {"echo made > /tmp/made", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(c.want, request(c.cmd));
    }
    EXPECT_EQ("made\n", slurp("/tmp/made"));
}

TEST_F(Relay, SocketIsRootsOnly) {
    struct stat st;
    ASSERT_EQ(0, lstat(kPath, &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(0u, st.st_uid);
}

TEST_F(Relay, CommandsRunInArrivalOrderEvenAfterATimeout) {
    // The first outlasts the client's 2 s; the next ones arrive while it runs.
    long long start = now_ms();
    EXPECT_EQ(-1, request("sleep 3; echo del1 >> /tmp/order", 2));
    EXPECT_GE(now_ms() - start, 1900);
    EXPECT_EQ(0, request("echo del2 >> /tmp/order"));
    EXPECT_EQ(0, request("echo add >> /tmp/order"));
    EXPECT_EQ("del1\ndel2\nadd\n", slurp("/tmp/order"));
}

TEST_F(Relay, CommandsGetNoRelayDescriptors) {
    EXPECT_EQ(0, request("ls -l /proc/$$/fd > /tmp/fds"));
    std::string fds = slurp("/tmp/fds");
    EXPECT_NE(std::string::npos, fds.find("total")) << fds;
    EXPECT_EQ(std::string::npos, fds.find("socket:")) << fds;
}

TEST_F(Relay, WifiStat) {
    struct {
        const char *name;
        const char *reply;
        bool hang;
        int want;
    } cases[] = {
        {"connected", "wpa_state=COMPLETED\nip_address=192.168.8.20\naddress=00:11:22:33:44:55\n",
         false, 2},
        {"associated, lease released", "wpa_state=COMPLETED\naddress=00:11:22:33:44:55\n", false,
         2},
        {"scanning", "wpa_state=SCANNING\n", false, 0},
        {"wpa_cli hangs", "wpa_state=COMPLETED\nip_address=192.168.8.20\n", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put("/tmp/wpa_cli.reply", c.reply);
        if (c.hang)
            put("/tmp/wpa_cli.hang", "");
        else
            unlink("/tmp/wpa_cli.hang");
        unlink("/tmp/wpa_cli.args");
        EXPECT_EQ(c.want, request("GET_WIFI_STAT"));
        EXPECT_EQ("-p /tmp/run/wpa_supplicant -i wlan0 status\n", slurp("/tmp/wpa_cli.args"));
    }
    // A hung wpa_cli was killed and the relay went on.
    EXPECT_EQ(0, request("true"));
}

// The supplicant's control socket at /tmp/run/wpa_supplicant/wlan0: answers
// each request with the reply set (silent when it is empty).
struct SupplicantSocket {
    UniqueFd fd;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::mutex mu;
    std::string reply;

    bool start(mode_t dir_mode) {
        mkdir("/tmp/run", 0755);
        mkdir("/tmp/run/wpa_supplicant", dir_mode);
        chmod("/tmp/run/wpa_supplicant", dir_mode);
        unlink("/tmp/run/wpa_supplicant/wlan0");
        fd.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        strcpy(a.sun_path, "/tmp/run/wpa_supplicant/wlan0");
        if (bind(fd.get(), reinterpret_cast<struct sockaddr *>(&a), sizeof a) != 0) return false;
        thread = std::thread([this] {
            while (!stop) {
                struct pollfd p = {fd.get(), POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                char buf[256];
                struct sockaddr_un from;
                socklen_t fl = sizeof from;
                if (recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<struct sockaddr *>(&from),
                             &fl) < 0)
                    continue;
                requests++;
                std::string r;
                {
                    std::lock_guard<std::mutex> l(mu);
                    r = reply;
                }
                if (!r.empty())
                    sendto(fd.get(), r.data(), r.size(), 0, reinterpret_cast<struct sockaddr *>(&from), fl);
            }
        });
        return true;
    }
    void set(const std::string &r) {
        std::lock_guard<std::mutex> l(mu);
        reply = r;
    }
    ~SupplicantSocket() {
        stop = true;
        if (thread.joinable()) thread.join();
        unlink("/tmp/run/wpa_supplicant/wlan0");
    }
};

// With the supplicant's socket there, the relay asks it and starts no wpa_cli.
TEST_F(Relay, WifiStatAsksTheSupplicantsSocket) {
    put("/tmp/wpa_cli.reply", "wpa_state=SCANNING\n");
    unlink("/tmp/wpa_cli.hang");
    SupplicantSocket sup;
    // The supplicant's own 0770 directory.
    ASSERT_TRUE(sup.start(0770));
    struct {
        const char *name;
        const char *reply;
        int want;
    } cases[] = {
        {"connected", "bssid=02:00:00:00:02:01\nssid=Home\nwpa_state=COMPLETED\nip_address=10.0.2.150\n", 2},
        {"scanning", "wpa_state=SCANNING\n", 0},
        {"silent: 0 within the limit", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sup.set(c.reply);
        unlink("/tmp/wpa_cli.args");
        int before = sup.requests;
        EXPECT_EQ(c.want, request("GET_WIFI_STAT"));
        EXPECT_EQ(before + 1, sup.requests.load());
        EXPECT_FALSE(exists("/tmp/wpa_cli.args"));
    }
}

// A socket nobody serves, or none at all: wpa_cli is asked instead.
TEST_F(Relay, WifiStatFallsBackToWpaCliWhereNothingServes) {
    put("/tmp/wpa_cli.reply", "wpa_state=COMPLETED\n");
    unlink("/tmp/wpa_cli.hang");
    SupplicantSocket stale;
    ASSERT_TRUE(stale.start(0755));
    stale.stop = true;
    stale.thread.join();
    stale.fd.reset();
    unlink("/tmp/wpa_cli.args");
    EXPECT_EQ(2, request("GET_WIFI_STAT"));
    EXPECT_EQ("-p /tmp/run/wpa_supplicant -i wlan0 status\n", slurp("/tmp/wpa_cli.args"));
    unlink("/tmp/run/wpa_supplicant/wlan0");
    unlink("/tmp/wpa_cli.args");
    EXPECT_EQ(2, request("GET_WIFI_STAT"));
    EXPECT_EQ("-p /tmp/run/wpa_supplicant -i wlan0 status\n", slurp("/tmp/wpa_cli.args"));
}

// A socket another user could have placed is asked neither directly nor
// through wpa_cli (which would talk to it just the same): not connected.
TEST_F(Relay, WifiStatRefusedSocketIsNotConnected) {
    put("/tmp/wpa_cli.reply", "wpa_state=COMPLETED\n");
    unlink("/tmp/wpa_cli.hang");
    const struct {
        const char *name;
        mode_t dir_mode;
        std::function<void()> plant;
    } cases[] = {
        {"directory writable by others", 0777, [] {}},
        {"another user's /tmp/run", 0755, [] { ASSERT_EQ(0, chown("/tmp/run", 65534, 65534)); }},
        {"/tmp/run writable by others", 0755, [] { chmod("/tmp/run", 01777); }},
        {"another user's socket", 0755,
         [] { ASSERT_EQ(0, chown("/tmp/run/wpa_supplicant/wlan0", 65534, 65534)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SupplicantSocket sup;
        ASSERT_TRUE(sup.start(c.dir_mode));
        sup.set("wpa_state=COMPLETED\n");
        c.plant();
        unlink("/tmp/wpa_cli.args");
        EXPECT_EQ(0, request("GET_WIFI_STAT"));
        EXPECT_EQ(0, sup.requests.load());
        EXPECT_FALSE(exists("/tmp/wpa_cli.args"));
        ASSERT_EQ(0, chown("/tmp/run", 0, 0));
        chmod("/tmp/run", 0755);
    }
}

TEST_F(Relay, WifiStatWithoutWpaCli) {
    // A relay that finds no wpa_cli on its PATH (and never the host's).
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    mkdir("/tmp/emptybin", 0755);
    pid_ = spawn_relay("/tmp/relay.err", "/tmp/emptybin");
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_ready()) << slurp("/tmp/relay.err");
    EXPECT_EQ(0, request("GET_WIFI_STAT"));
    EXPECT_EQ(0, request("true"));
}

TEST_F(Relay, MalformedRequestsGetMinusOneAndRunNothing) {
    const std::string run = "touch /tmp/ran";
    struct {
        const char *name;
        std::string bytes;
        bool shut;
    } cases[] = {
        {"200 bytes, no CR LF", run + "; " + std::string(184, '#'), false},
        {"CR LF after 127 bytes", run + "; " + std::string(120, '#') + "\r\n", false},
        {"no CR LF, then end of input", run, true},
        {"LF only", run + "\n", true},
        {"empty line", "\r\n", false},
        {"NUL inside", std::string("true\0; ", 7) + run + "\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd fd = dial();
        ASSERT_TRUE(fd.valid());
        Reply r = exchange(fd.get(), c.bytes, c.shut, kPatienceMs);
        EXPECT_EQ(4, r.n);
        EXPECT_EQ(-1, r.value);
    }
    // Through the client: a text it cuts to 127 bytes without CR LF.
    EXPECT_EQ(-1, request(run + "; " + std::string(200, '#')));
    // Later requests still run, and none of the above did.
    EXPECT_EQ(0, request("true"));
    EXPECT_FALSE(exists("/tmp/ran"));
}

TEST_F(Relay, LongestRequestRuns) {
    std::string cmd = "touch /tmp/longest";
    cmd += std::string(125 - cmd.size(), ' ');
    ASSERT_EQ(125u, cmd.size());
    EXPECT_EQ(0, request(cmd));
    EXPECT_TRUE(exists("/tmp/longest"));
}

TEST_F(Relay, SlowClientIsDroppedWithoutHoldingUpOthers) {
    struct {
        const char *name;
        std::string sent;
        ssize_t want_n;  // 0: closed without answer; 4: answered -1
    } cases[] = {
        {"sends nothing", "", 0},
        {"sends half a line", "touch /tmp/half", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd slow = dial();
        ASSERT_TRUE(slow.valid());
        long long start = now_ms();
        if (!c.sent.empty()) (void)send(slow.get(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        // Served while the slow one is still held: a relay that waited on it
        // would serve only after dropping it.
        EXPECT_EQ(0, request("echo served >> /tmp/served"));
        EXPECT_TRUE(silent(slow.get()));
        EXPECT_EQ("served\n", slurp("/tmp/served"));
        unlink("/tmp/served");
        // Dropped at its deadline, never before.
        Reply r = exchange(slow.get(), "", false, kPatienceMs);
        EXPECT_EQ(c.want_n, r.n);
        if (r.n == 4) {
            EXPECT_EQ(-1, r.value);
        }
        EXPECT_GE(now_ms() - start, 1900);
    }
    EXPECT_FALSE(exists("/tmp/half"));
}

TEST_F(Relay, NewClientsAreReadWhileACommandRuns) {
    // A held command occupies the executor; a malformed request is still read
    // and refused while it runs, and the held one is answered once let go.
    put("/tmp/hold", "");
    UniqueFd busy = dial();
    ASSERT_TRUE(busy.valid());
    (void)send(busy.get(), kHeld, strlen(kHeld), MSG_NOSIGNAL);
    ASSERT_TRUE(wait_file("/tmp/held"));
    UniqueFd bad = dial();
    ASSERT_TRUE(bad.valid());
    Reply r = exchange(bad.get(), "no line end", true, kPatienceMs);
    EXPECT_EQ(4, r.n);
    EXPECT_EQ(-1, r.value);
    unlink("/tmp/hold");
    Reply done = exchange(busy.get(), "", false, kPatienceMs);
    EXPECT_EQ(4, done.n);
    EXPECT_EQ(0, done.value);
}

TEST_F(Relay, ClientsBeyondTheLimitAreClosedAtOnce) {
    // 64 connections held (requests queued behind a held command here; silent
    // ones count alike): the next is closed rather than kept, so descriptors
    // cannot run out. Queued requests have no read deadline and the held
    // command ends only when the test lets it, so the count holds however
    // slowly the machine runs.
    // A round trip first: the readiness probe's closed connection counts until
    // the relay next polls, and one accept round can take all 65 dials below.
    // The answer also means the round trip no longer counts.
    ASSERT_EQ(0, request("true"));
    put("/tmp/hold", "");
    std::vector<UniqueFd> held;
    for (int i = 0; i < 64; i++) {
        held.push_back(dial());
        ASSERT_TRUE(held.back().valid());
        std::string line = i == 0 ? kHeld : "true\r\n";
        ASSERT_EQ(static_cast<ssize_t>(line.size()),
                  send(held.back().get(), line.data(), line.size(), MSG_NOSIGNAL));
    }
    UniqueFd extra = dial();
    ASSERT_TRUE(extra.valid());
    // Closed while the queue is still stuck: a relay that kept it would read
    // the request and leave it queued, unanswered.
    Reply r = exchange(extra.get(), "touch /tmp/extra\r\n", false, kPatienceMs);
    EXPECT_TRUE(r.n == 0 || (r.n < 0 && r.err == ECONNRESET)) << r.n << " " << strerror(r.err);
    // Service resumes once the queue has drained.
    unlink("/tmp/hold");
    Reply last = exchange(held.back().get(), "", false, kPatienceMs);
    EXPECT_EQ(4, last.n);
    EXPECT_EQ(0, last.value);
    EXPECT_EQ(0, request("true"));
    EXPECT_FALSE(exists("/tmp/extra"));
}

// What a child of uid 65534 gets from the relay. With keep_dac it keeps
// CAP_DAC_OVERRIDE so it gets past the socket's mode and meets the peer check.
enum PeerOutcome {
    PEER_EOF = 0,
    PEER_ANSWER = 1,
    PEER_SILENT = 2,
    PEER_EACCES = 3,
    PEER_NO_CONNECT = 4,
    PEER_NO_CAPS = 5,
    PEER_SETUP = 6
};

int nobody_request(bool keep_dac) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (keep_dac && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) _exit(PEER_SETUP);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(PEER_SETUP);
        if (keep_dac) {
            struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
            struct __user_cap_data_struct data[2];
            memset(data, 0, sizeof data);
            if (syscall(SYS_capget, &hdr, data) != 0) _exit(PEER_NO_CAPS);
            data[0].effective |= 1u << CAP_DAC_OVERRIDE;
            if (syscall(SYS_capset, &hdr, data) != 0) _exit(PEER_NO_CAPS);
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        strcpy(addr.sun_path, kPath);
        if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0)
            _exit(errno == EACCES ? PEER_EACCES : PEER_NO_CONNECT);
        const char req[] = "touch /tmp/ran_as_nobody\r\n";
        (void)send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) != 1) _exit(PEER_SILENT);
        char buf[4];
        _exit(read(fd, buf, sizeof buf) > 0 ? PEER_ANSWER : PEER_EOF);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(Relay, NonRootPeersAreRefused) {
    // Stopped by the socket's mode.
    EXPECT_EQ(PEER_EACCES, nobody_request(false));
    // Past the mode (CAP_DAC_OVERRIDE), stopped by the peer check.
    int got = nobody_request(true);
    if (got == PEER_NO_CAPS) GTEST_SKIP() << "cannot keep CAP_DAC_OVERRIDE here";
    EXPECT_EQ(PEER_EOF, got);
    EXPECT_EQ(0, request("true"));
    EXPECT_FALSE(exists("/tmp/ran_as_nobody"));
}

TEST_F(Relay, SecondRelayRefusesToStart) {
    pid_t second = spawn_relay("/tmp/second.err");
    ASSERT_GT(second, 0);
    EXPECT_EQ(1, wait_exit(second, kPatienceMs));
    EXPECT_NE(std::string::npos, slurp("/tmp/second.err").find("already running"))
        << slurp("/tmp/second.err");
    EXPECT_EQ(3, request("exit 3"));
}

TEST_F(Relay, StaleSocketOfACrashedRelayIsReplaced) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ASSERT_TRUE(exists(kPath));
    EXPECT_EQ(0, request("true"));  // no connection: the client's 0
    pid_ = spawn_relay("/tmp/relay.err");
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_ready()) << slurp("/tmp/relay.err");
    EXPECT_EQ(3, request("exit 3"));
}

// A child of uid 65534 listening at the relay's path, as a local user can
// while the relay is down; it takes connections and never answers. Its pid,
// or -1.
pid_t nobody_listener() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        close(ready[0]);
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
        for (;;) pause();
    }
    close(ready[1]);
    char r;
    bool ok = read(ready[0], &r, 1) == 1;
    close(ready[0]);
    if (!ok) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST_F(Relay, WhateverANonRelayLeftAtThePathIsReplaced) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    mkdir("/tmp/victim", 0755);
    put("/tmp/victim/secret", "keep\n");
    const struct {
        const char *name;
        std::function<pid_t()> plant;  // a squatter's pid to end, or 0
    } cases[] = {
        {"stale socket of a crashed relay", [] { return 0; }},
        {"another user's live listener", [] { return nobody_listener(); }},
        {"a file", [] {
             put(kPath, "not a socket\n");
             chown(kPath, 65534, 65534);
             return 0;
         }},
        {"a link to a file", [] {
             symlink("/tmp/victim/secret", kPath);
             return 0;
         }},
        {"a dangling link", [] {
             symlink("/tmp/victim/nothing", kPath);
             return 0;
         }},
        {"an empty directory", [] {
             mkdir(kPath, 0755);
             return 0;
         }},
        {"another user's directory with files", [] {
             mkdir(kPath, 0755);
             put("/tmp/cmdrelay/x", "x");
             chown("/tmp/cmdrelay/x", 65534, 65534);
             chown(kPath, 65534, 65534);
             return 0;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (strcmp(c.name, "stale socket of a crashed relay") != 0) {
            ASSERT_EQ(0, system("rm -rf /tmp/cmdrelay"));
        }
        // Ended however the case ends (it holds our output open otherwise).
        struct Squatter {
            pid_t pid;
            ~Squatter() {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } squatter{c.plant()};
        ASSERT_GE(squatter.pid, 0);
        pid_ = spawn_relay("/tmp/relay.err");
        ASSERT_GT(pid_, 0);
        bool up = false;
        for (long long end = now_ms() + kPatienceMs; now_ms() < end && !up; usleep(10000)) {
            struct stat st;
            // Root's socket that takes connections: the new relay's own.
            up = lstat(kPath, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == 0 &&
                 dial().valid();
            if (wait_exit(pid_, 0) >= 0) break;
        }
        ASSERT_TRUE(up) << slurp("/tmp/relay.err");
        EXPECT_EQ(3, request("exit 3"));
        struct stat st;
        ASSERT_EQ(0, lstat(kPath, &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_EQ("keep\n", slurp("/tmp/victim/secret"));
        EXPECT_FALSE(exists("/tmp/victim/nothing"));
        kill(pid_, SIGKILL);  // leaves its socket behind: the next case's stale one
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Names in /tmp that start with prefix.
std::vector<std::string> tmp_entries(const char *prefix) {
    std::vector<std::string> found;
    DIR *d = opendir("/tmp");
    if (!d) return found;
    while (struct dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) found.push_back(e->d_name);
    }
    closedir(d);
    return found;
}

// A child of uid 65534 that puts a link or a directory at the relay's path
// whenever it is free, and takes it away again, in a loop bounded in rounds
// and time (it stops earlier at the end of stop[0], once the test closes stop[1]).
pid_t nobody_racer(const int stop[2]) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    close(stop[1]);
    int stop_fd = stop[0];
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    long long end = now_ms() + kPatienceMs;
    for (long i = 0; i < 50000000L; i++) {
        if (i % 256 == 0) {
            struct pollfd p = {stop_fd, POLLIN, 0};
            if (poll(&p, 1, 0) != 0 || now_ms() > end) break;
        }
        switch (i % 4) {
            case 0: (void)symlink("/tmp/victim/secret", kPath); break;
            case 1: (void)unlink(kPath); break;
            case 2: (void)mkdir(kPath, 0755); break;
            default: (void)rmdir(kPath); break;
        }
    }
    _exit(0);
}

TEST_F(Relay, StartsWhileAnotherUserRacesForThePath) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    mkdir("/tmp/victim", 0755);
    put("/tmp/victim/secret", "keep\n");
    int stop[2];
    ASSERT_EQ(0, pipe2(stop, O_CLOEXEC));
    struct Racer {
        pid_t pid;
        int stop_w;
        ~Racer() {
            close(stop_w);
            if (pid > 0) waitpid(pid, nullptr, 0);
        }
    } racer{nobody_racer(stop), stop[1]};
    close(stop[0]);
    ASSERT_GT(racer.pid, 0);
    for (int start = 0; start < 10; start++) {
        SCOPED_TRACE(start);
        // The previous relay's socket is root's: only root takes it away, and
        // the racer is at the free path again before the relay starts.
        unlink(kPath);
        bool raced = false;
        for (long long end = now_ms() + kPatienceMs; now_ms() < end && !raced; usleep(1000)) {
            struct stat st;
            raced = lstat(kPath, &st) == 0 && st.st_uid == 65534;
        }
        ASSERT_TRUE(raced) << "the racer never got to the path";
        pid_ = spawn_relay("/tmp/relay.err");
        ASSERT_GT(pid_, 0);
        bool up = false;
        for (long long end = now_ms() + kPatienceMs; now_ms() < end && !up; usleep(10000)) {
            struct stat st;
            up = lstat(kPath, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == 0 &&
                 dial().valid();
            if (!up && waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;  // gave up
                break;
            }
        }
        ASSERT_TRUE(up) << slurp("/tmp/relay.err");
        EXPECT_EQ(3, request("exit 3"));
        // The private directory it bound in is gone.
        EXPECT_EQ(std::vector<std::string>{}, tmp_entries("cmdrelay.new."));
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    EXPECT_EQ("keep\n", slurp("/tmp/victim/secret"));
}

TEST_F(Relay, WifiStatIsAnsweredWhileACommandRuns) {
    put("/tmp/wpa_cli.reply", "wpa_state=COMPLETED\n");
    unlink("/tmp/wpa_cli.hang");
    unlink("/tmp/turns");
    // A command held until the test lets go keeps the command queue busy; the
    // query must be answered while it still holds.
    put("/tmp/hold", "");
    UniqueFd slow = dial();
    ASSERT_TRUE(slow.valid());
    const std::string line =
        "touch /tmp/held; while [ -e /tmp/hold ]; do sleep 0.05; done; echo slow >> /tmp/turns\r\n";
    (void)send(slow.get(), line.data(), line.size(), MSG_NOSIGNAL);
    for (long long end = now_ms() + kPatienceMs; now_ms() < end && !exists("/tmp/held");)
        usleep(10000);
    ASSERT_TRUE(exists("/tmp/held"));
    EXPECT_EQ(2, request("GET_WIFI_STAT"));
    EXPECT_TRUE(exists("/tmp/hold"));
    // Command lines still wait their turn.
    UniqueFd after = dial();
    ASSERT_TRUE(after.valid());
    unlink("/tmp/hold");
    Reply r = exchange(after.get(), "echo after >> /tmp/turns\r\n", false, kPatienceMs);
    EXPECT_EQ(4, r.n);
    EXPECT_EQ(0, r.value);
    EXPECT_EQ("slow\nafter\n", slurp("/tmp/turns"));
}

}  // namespace
