#include "app_watch.h"

#include <stdio.h>
#include <string.h>

#include "os.h"
#include "proc_lookup.h"

const char *const kAppWatchNames[kAppWatchCount] = {
    "wlanmgr", "linksel", "cmdrelay", "reachmon", "uiserv", "taskctl", "coreapp", "portctl",
};

namespace {

constexpr const char *kAppDir = "/tmp/apps/";

// The process each name was found in at the last pass. One whose command
// line still holds the name settles the question as a scan would; only the
// others need a look at every process.
int g_last[kAppWatchCount];

// Any process whose command line contains the name counts as the program.
bool app_running(const char *name) {
    int list[4] = {0, 0, 0, 0};
    (void)get_pid(name, list, kGetPidPlain);
    return list[0] > 0;
}

}  // namespace

int appwatch_pass() {
    // One look at /proc for all eight names. After a start the remaining
    // names are looked at again when their turn comes, as a started program
    // may bring others up.
    int pids[kAppWatchCount];
    const char *unknown[kAppWatchCount];
    int n_unknown = 0;
    for (int i = 0; i < kAppWatchCount; i++) {
        const bool still = pid_cmdline_contains(g_last[i], kAppWatchNames[i]);
        pids[i] = still ? g_last[i] : 0;
        unknown[i] = still ? nullptr : kAppWatchNames[i];
        if (!still) n_unknown++;
    }
    bool scanned = true;
    if (n_unknown > 0) {
        int found[kAppWatchCount];
        // /proc unreadable: every program looked for counts as missing (said
        // once per name).
        scanned = get_pids(unknown, kAppWatchCount, found, kGetPidPlain) == 0;
        for (int i = 0; i < kAppWatchCount; i++)
            if (unknown[i]) pids[i] = found[i];
    }
    for (int i = 0; i < kAppWatchCount; i++) g_last[i] = pids[i];
    int started = 0;
    for (int i = 0; i < kAppWatchCount; i++) {
        char name[20] = {0};
        snprintf(name, sizeof name, "%s", kAppWatchNames[i]);
        if (pids[i] > 0 || (scanned && started > 0 && app_running(name))) continue;
        char cmd[128] = {0};
        snprintf(cmd, sizeof cmd, "%s%s &", kAppDir, name);
        (void)os().shell(cmd);
        started++;
        // Starts stay a second apart.
        os().sleep_ms(kAppWatchEachMs);
    }
    return started;
}

void appwatch_restart() {
    for (int &pid : g_last) pid = 0;
}

void appwatch_main() {
    os().sleep_ms(kAppWatchStartMs);
    for (;;) {
        int started = appwatch_pass();
        // The pass keeps its 13 s (a second per program, then 5 s) in one sleep.
        os().sleep_ms(static_cast<unsigned>(kAppWatchCount - started) * kAppWatchEachMs +
                      kAppWatchPassMs);
    }
}
