#include "wired2test.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "file_watch.h"
#include "lines.h"
#include "os.h"
#include "settings.h"
#include "tasks.h"

namespace {

const char kTrigger[] = "/tmp/Wired2TestStart";
const char kPeer[] = "192.168.2.128";
constexpr int kAttempts = 3;
// ping -c 1 prints a handful of lines; keep far more than that.
constexpr size_t kOutputMax = 64 * 1024;

}  // namespace

int ping_check(const char *address) {
    if (strlen(address) <= 3 || strstr(address, "0.0.0.0")) return 0;
    char cmd[256];
    snprintf(cmd, sizeof cmd, "ping -c 1 %s", address);
    std::string out;
    if (os().pipe_read(cmd, &out, kOutputMax) < 0) return 0;

    int verdict = 1;
    int lines = 0;
    char buf[1024];
    size_t pos = 0;
    while (next_line(out, &pos, buf, sizeof buf)) {
        if (buf[0] == '\0' || buf[0] == '\n') continue;
        lines++;
        if (strstr(buf, "Network is unreachable") || strstr(buf, "0 received")) {
            verdict = 0;
            break;
        }
    }
    // Only the header line: the request never went out.
    if (lines <= 1) verdict = 0;
    return verdict;
}

int wired2test_pass() {
    // Nothing to do until the trigger exists: sleep until it is made instead
    // of looking every 3 s. Without the watch, the 3 s poll as before.
    if (!os().exists(kTrigger)) (void)file_watch().wait_exists(kTrigger);
    os().sleep_ms(3000);
    if (!os().exists(kTrigger)) return 0;
    int passed = 0;
    for (int i = 0; i < kAttempts && !passed; i++) passed = ping_check(kPeer);
    settings_set("Wired2Test", passed ? "1" : "0");
    os().sleep_ms(2000);
    return 1;
}

void *getWired2TestTask(void *) {
    for (;;) wired2test_pass();
}
