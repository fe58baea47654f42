#include "cmdrelay_client.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>

#include "fd.h"
#include "log.h"
#include "sock.h"

namespace {
const char kRelayPath[] = "/tmp/cmdrelay";
}

int cmdrelay_connect() {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    if (!fd.valid()) return -1;
    fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, kRelayPath, sizeof kRelayPath);
    socklen_t len = static_cast<socklen_t>(sizeof(addr.sun_family) + strlen(kRelayPath));
    if (connect(fd.get(), reinterpret_cast<struct sockaddr *>(&addr), len) != 0) return -1;
    return fd.release();
}

int cmdrelay_request(const char *text, int timeout_s) {
    int32_t answer = -1;
    UniqueFd fd(cmdrelay_connect());
    if (!fd.valid()) {
        log_gated("create cmdrelay client failed!\n");
        return 0;
    }
    int flags = fcntl(fd.get(), F_GETFL, 0);
    fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);

    char request[128];
    snprintf(request, sizeof request, "%s\r\n", text);
    // A relay that has already closed must not kill the daemon with SIGPIPE.
    (void)send(fd.get(), request, strlen(request), MSG_NOSIGNAL);

    unsigned wait_ms = timeout_s > 0 ? static_cast<unsigned>(timeout_s) * 1000u : 0u;
    int ready = sock_wait_readable(fd.get(), wait_ms);
    if (ready <= 0) {
        log_gated("recv result failed!\n");
    } else {
        answer = -1;
        if (read(fd.get(), &answer, sizeof answer) <= 0) log_gated("error return.\n");
    }
    return answer;
}
