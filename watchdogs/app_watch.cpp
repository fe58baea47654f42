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
    // /proc unreadable: every program counts as missing (said once per name).
    const bool scanned = get_pids(kAppWatchNames, kAppWatchCount, pids, kGetPidPlain) == 0;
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

void appwatch_main() {
    os().sleep_ms(kAppWatchStartMs);
    for (;;) {
        int started = appwatch_pass();
        // The pass keeps its 13 s (a second per program, then 5 s) in one sleep.
        os().sleep_ms(static_cast<unsigned>(kAppWatchCount - started) * kAppWatchEachMs +
                      kAppWatchPassMs);
    }
}
