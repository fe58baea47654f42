// Carrying out a request: a shell command line, or the Wi-Fi state query.
#pragma once

#include <signal.h>
#include <spawn.h>

// Runs text with /bin/sh -c -- and waits for it. Returns its exit status; a
// command killed by a signal gives 128 + the signal number, as the shell
// reports it; -1 when the shell could not be started.
int command_run_shell(const char *text);

// Asks the supplicant's control socket /tmp/run/wpa_supplicant/wlan0 for
// "STATUS" and answers kWifiConnected or kWifiNotConnected from the reply.
// When nothing serves the socket (none, stale) it runs
// `wpa_cli -p /tmp/run/wpa_supplicant -i wlan0 status` (argument vector, found
// on PATH) instead; a socket refused as untrusted is not connected, and
// wpa_cli is not run (it would ask the same socket). Either gets kWifiStatLimitMs: a silent supplicant, or a
// wpa_cli still running then (it is killed), gives 0, so a hung one cannot
// stall the requests queued behind it.
int command_wifi_stat();
constexpr int kWifiStatLimitMs = 1500;

// Exit code of a wait status as the shell would show it ($?). Pure.
int command_exit_code(int wait_status);

// Children start with default signal handling and an empty mask: the relay
// ignores SIGPIPE, and an ignored signal would otherwise stay ignored in the
// command ("yes | head" must end by SIGPIPE as in any shell).
struct SpawnAttr {
    posix_spawnattr_t attr;
    bool ok;
    explicit SpawnAttr(bool own_group) {
        ok = posix_spawnattr_init(&attr) == 0;
        if (!ok) return;
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        if (own_group) posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnAttr() {
        if (ok) posix_spawnattr_destroy(&attr);
    }
    SpawnAttr(const SpawnAttr &) = delete;
    SpawnAttr &operator=(const SpawnAttr &) = delete;
};
