#include "cmdrelay_client.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "device_paths.h"
#include "fd.h"
#include "log.h"
#include "mono_clock.h"
#include "sock.h"

namespace {

// A full backlog gives EAGAIN and nothing to wait on: try again this often.
constexpr long kBusyRetryMs = 20;

void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the unslept time back into ts, so the loop sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// 0 connected, else kRelayAbsent or kRelayBusy.
int connect_until(int fd, long long deadline) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, kCmdRelaySocket, sizeof kCmdRelaySocket);
    socklen_t len = static_cast<socklen_t>(sizeof(addr.sun_family) + strlen(kCmdRelaySocket));
    for (;;) {
        if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), len) == 0) return 0;
        long long left = deadline - mono_ms();
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            // AF_UNIX: the listener's backlog is full.
            if (left <= 0) return kRelayBusy;
            pause_ms(left < kBusyRetryMs ? static_cast<long>(left) : kBusyRetryMs);
            continue;
        }
        if (errno != EINPROGRESS) return kRelayAbsent;
        struct pollfd p = {fd, POLLOUT, 0};
        int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return kRelayBusy;
        int err = 0;
        socklen_t elen = sizeof err;
        if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0 || err != 0)
            return kRelayAbsent;
        return 0;
    }
}

// Anyone may bind /tmp/cmdrelay while the relay is down; only root's
// listener may be given command lines or be believed.
bool peer_is_root(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    if (cred.uid == 0) return true;
    log_always("cmdrelay client: %s is held by uid %u, not root; not used\n", kCmdRelaySocket,
               static_cast<unsigned>(cred.uid));
    return false;
}

}  // namespace

int cmdrelay_dial(unsigned timeout_ms) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return kRelayAbsent;
    int rc = connect_until(fd.get(), mono_ms() + timeout_ms);
    if (rc != 0) return rc;
    if (!peer_is_root(fd.get())) return kRelayAbsent;
    return fd.release();
}

int cmdrelay_request(const char *text, int timeout_s) {
    int32_t answer = -1;
    unsigned limit_ms = timeout_s > 0 ? static_cast<unsigned>(timeout_s) * 1000u : 0u;
    long long deadline = mono_ms() + limit_ms;
    int dialled = cmdrelay_dial(limit_ms);
    if (dialled == kRelayAbsent) {
        log_gated("create cmdrelay client failed!\n");
        return 0;
    }
    if (dialled == kRelayBusy) {
        log_gated("recv result failed!\n");
        return -1;
    }
    UniqueFd fd(dialled);

    char request[128];
    snprintf(request, sizeof request, "%s\r\n", text);
    // A relay that has already closed must not kill the daemon with SIGPIPE.
    (void)send(fd.get(), request, strlen(request), MSG_NOSIGNAL);

    long long left = deadline - mono_ms();
    int ready = sock_wait_readable(fd.get(), left > 0 ? static_cast<unsigned>(left) : 0u);
    if (ready <= 0) {
        log_gated("recv result failed!\n");
    } else {
        answer = -1;
        if (read(fd.get(), &answer, sizeof answer) <= 0) log_gated("error return.\n");
    }
    return answer;
}
