// cmdrelay: the device's command relay. Runs the shell command lines that
// root clients send over /tmp/cmdrelay, in the order they arrive, and answers
// each with its exit status; answers "GET_WIFI_STAT" with 2 when the Wi-Fi
// station is connected. Runs in the foreground; takes no arguments.
#include <signal.h>
#include <stdio.h>
#include <syslog.h>

#include "device_paths.h"
#include "executor.h"
#include "fd.h"
#include "listener.h"
#include "relay_log.h"
#include "server.h"

int main() {
    openlog(nullptr, LOG_PID, LOG_DAEMON);
    // A client that gives up before its answer must not end the relay.
    signal(SIGPIPE, SIG_IGN);

    UniqueFd listen_fd(listener_open(kCmdRelaySocket));
    if (!listen_fd.valid()) return 1;
    if (executor_start() != 0) {
        perror("cmdrelay: executor thread");
        return 1;
    }
    relay_log("listening on %s", kCmdRelaySocket);
    server_run(listen_fd.get());
    fprintf(stderr, "cmdrelay: listening socket failed, exiting\n");
    return 1;
}
