#include "server.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "answer.h"
#include "executor.h"
#include "fd.h"
#include "mono_clock.h"
#include "relay_log.h"
#include "request_parse.h"

namespace {

struct Client {
    UniqueFd fd;
    // In now_ms() time, set once on accept. Arriving bytes do not extend it, so sending slowly
    // gains a client no time.
    long long deadline;
    size_t len = 0;
    char buf[kRequestMax];
};

void reject(Client *c, const char *why) {
    relay_log("malformed request (%s), answered -1, nothing run", why);
    (void)answer_send(c->fd.get(), -1);
}

// Reads what has arrived. Returns true when the client is finished with
// (handed to the executor, answered or dropped).
bool client_read(Client *c) {
    // The size asked for is never 0: once len reaches kRequestMax, request_parse no longer answers
    // REQUEST_INCOMPLETE and the client is finished with. A result of 0 therefore means end of
    // input.
    ssize_t n = read(c->fd.get(), c->buf + c->len, sizeof c->buf - c->len);
    if (n < 0) {
        // Nothing to read after all; the client stays and its deadline still applies.
        if (errno == EAGAIN || errno == EINTR) return false;
        relay_log("read from client failed: %m");
        return true;
    }
    if (n == 0) {
        // A peer that half-closes can still read the -1.
        if (c->len > 0) reject(c, "no CR LF");
        return true;
    }
    c->len += static_cast<size_t>(n);
    Request req;
    switch (request_parse(c->buf, c->len, &req)) {
    case REQUEST_INCOMPLETE: return false;
    case REQUEST_MALFORMED: reject(c, request_fault_to_string(req.fault)); return true;
    case REQUEST_COMMAND:
    // release() gives up ownership first, so destroying the Client afterwards leaves the
    // executor's descriptor open.
    case REQUEST_WIFI_STAT: executor_submit(c->fd.release(), req); return true;
    }
    return true;
}

// 0 and the peer's uid, or -1.
int peer_uid(int fd, uid_t *ret_uid) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    *ret_uid = cred.uid;
    return 0;
}

// Accepts everything waiting. Returns -1 on a fatal listening-socket error.
int accept_all(int listen_fd, std::vector<std::unique_ptr<Client>> *clients) {
    for (;;) {
        UniqueFd fd(accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) {
            switch (errno) {
            case EAGAIN: return 0;
            case EINTR:
            case ECONNABORTED:
            case EPROTO: continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                relay_log("accept: %m");
                return 0;
            default: relay_log("accept: %m"); return -1;
            }
        }
        uid_t uid = 0;
        if (peer_uid(fd.get(), &uid) != 0) {
            relay_log("refused a client: no peer credentials: %m");
            continue;
        }
        if (uid != 0) {
            relay_log("refused a client of uid %u: only root may send commands",
                      static_cast<unsigned>(uid));
            continue;
        }
        if (clients->size() + executor_pending() >= static_cast<size_t>(kMaxClients)) {
            relay_log("busy: %d requests pending, closed a new client", kMaxClients);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->fd = std::move(fd);
        c->deadline = mono_ms() + kRequestWaitMs;
        clients->push_back(std::move(c));
    }
}

}  // namespace

int server_run(int listen_fd) {
    // Kept in accept order: when several requests are readable in one round,
    // the earlier connection's is queued first.
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<struct pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({listen_fd, POLLIN, 0});
        long long next = -1;
        for (const auto &c : clients) {
            fds.push_back({c->fd.get(), POLLIN, 0});
            if (next < 0 || c->deadline < next) next = c->deadline;
        }
        int timeout = -1;
        if (next >= 0) {
            long long left = next - mono_ms();
            timeout = left < 0 ? 0 : static_cast<int>(left);
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            relay_log("poll: %m");
            return -1;
        }
        std::vector<std::unique_ptr<Client>> still;
        still.reserve(clients.size());
        long long now = mono_ms();
        for (size_t i = 0; i < clients.size(); i++) {
            Client *c = clients[i].get();
            bool done = false;
            if (fds[i + 1].revents != 0) done = client_read(c);
            if (!done && now >= c->deadline) {
                if (c->len > 0)
                    reject(c, "no CR LF in time");
                else
                    relay_log("dropped a client that sent nothing in %d ms", kRequestWaitMs);
                done = true;
            }
            if (!done) still.push_back(std::move(clients[i]));
        }
        clients.swap(still);
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            relay_log("listening socket failed");
            return -1;
        }
        if ((fds[0].revents & POLLIN) && accept_all(listen_fd, &clients) != 0) return -1;
    }
}
