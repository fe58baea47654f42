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
    int started = 0;
    for (const char *app : kAppWatchNames) {
        char name[20] = {0};
        snprintf(name, sizeof name, "%s", app);
        if (!app_running(name)) {
            char cmd[128] = {0};
            snprintf(cmd, sizeof cmd, "%s%s &", kAppDir, name);
            (void)os().shell(cmd);
            started++;
        }
        os().sleep_ms(kAppWatchEachMs);
    }
    return started;
}

void appwatch_main() {
    os().sleep_ms(kAppWatchStartMs);
    for (;;) {
        (void)appwatch_pass();
        os().sleep_ms(kAppWatchPassMs);
    }
}
