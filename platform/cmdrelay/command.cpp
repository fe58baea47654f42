#include "command.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "device_paths.h"
#include "fd.h"
#include "mono_clock.h"
#include "relay_log.h"
#include "wpa_ctrl.h"
#include "wpa_status.h"

extern char **environ;

namespace {

const char kWpaIface[] = "wlan0";

// wpa_cli status prints a few hundred bytes; more is drained and dropped.
constexpr size_t kWpaOutputMax = 4096;

int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Reads the child's output until end of file or the deadline. Returns false
// on the deadline.
bool read_until(int fd, long long deadline, std::string *out) {
    char buf[1024];
    for (;;) {
        long long left = deadline - mono_ms();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return true;
        if (r == 0) return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return true;
        size_t room = out->size() < kWpaOutputMax ? kWpaOutputMax - out->size() : 0;
        size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
        out->append(buf, take);
    }
}

}  // namespace

int command_exit_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

int command_run_shell(const char *text) {
    SpawnAttr sa(false);
    if (!sa.ok) return -1;
    // "--": a line starting with '-' is a command, not options of the shell
    // (dash, bash and busybox ash all take it so, with $0 still "sh").
    char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                          const_cast<char *>("--"), const_cast<char *>(text), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &sa.attr, argv, environ) != 0) return -1;
    int status = wait_child(pid);
    return status < 0 ? -1 : command_exit_code(status);
}

namespace {

// `wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status`, within the limit.
int wifi_stat_wpa_cli() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return kWifiNotConnected;
    UniqueFd rd(fds[0]), wr(fds[1]);
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return kWifiNotConnected;
    posix_spawn_file_actions_adddup2(&fa, wr.get(), STDOUT_FILENO);
    // Own process group, so a kill on the deadline reaches anything it started.
    SpawnAttr sa(true);
    char *const argv[] = {const_cast<char *>("wpa_cli"),
                          const_cast<char *>("-p"),
                          const_cast<char *>(kWpaCtrlDir),
                          const_cast<char *>("-i"),
                          const_cast<char *>(kWpaIface),
                          const_cast<char *>("status"),
                          nullptr};
    pid_t pid;
    int rc = sa.ok ? posix_spawnp(&pid, argv[0], &fa, &sa.attr, argv, environ) : -1;
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        relay_log("GET_WIFI_STAT: cannot run wpa_cli");
        return kWifiNotConnected;
    }
    wr.reset();
    std::string out;
    bool finished = read_until(rd.get(), mono_ms() + kWifiStatLimitMs, &out);
    if (!finished) {
        kill(-pid, SIGKILL);
        (void)wait_child(pid);
        relay_log("GET_WIFI_STAT: wpa_cli did not finish in %d ms, killed", kWifiStatLimitMs);
        return kWifiNotConnected;
    }
    (void)wait_child(pid);
    return wpa_status_parse(out.data(), out.size());
}

}  // namespace

namespace {

// Says why the supplicant's socket is not asked when the reason changes, not
// at every query (one every 5 s): "" after a query that asked it, or wpa_cli.
// Query thread only.
void note_unasked(const std::string &why) {
    static std::string last;
    if (last == why) return;
    last = why;
    if (!why.empty()) relay_log("GET_WIFI_STAT: %s; answering not connected", why.c_str());
}

}  // namespace

int command_wifi_stat() {
    // The supplicant's socket gives the text wpa_cli would print, without a
    // process start. It has the whole limit: a supplicant that does not
    // answer it would not answer wpa_cli either.
    std::string reply;
    int why = 0;
    if (wpa_ctrl_request(kWpaCtrlDir, kWpaIface, "STATUS", &reply, kWifiStatLimitMs, &why) == 0) {
        note_unasked("");
        return wpa_status_parse(reply.data(), reply.size());
    }
    if (why == EPERM) {
        // wpa_cli would ask the same socket: another user's answer, or its stall.
        const char *reason = "";
        std::string path = std::string(kWpaCtrlDir) + "/" + kWpaIface;
        (void)wpa_ctrl_trust(kWpaCtrlDir, path.c_str(), &reason);
        note_unasked(path + " not trusted: " + (*reason ? reason : "another user's"));
        return kWifiNotConnected;
    }
    if (why == ETIMEDOUT) {
        note_unasked("");
        relay_log("GET_WIFI_STAT: the supplicant did not answer in %d ms", kWifiStatLimitMs);
        return kWifiNotConnected;
    }
    // Only where nothing serves the socket may wpa_cli look (a stand-in that
    // answers without one); any other failure of a trusted socket is no answer.
    if (why != ENOENT && why != ECONNREFUSED) {
        note_unasked(std::string("cannot ask the supplicant: ") + strerror(why));
        return kWifiNotConnected;
    }
    note_unasked("");
    return wifi_stat_wpa_cli();
}
