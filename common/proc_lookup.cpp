/*
 * Finds processes by searching the text of /proc/<pid>/cmdline for a substring, not by comparing
 * program names. The scans list /proc, turn entry names into numbers, load each command line into
 * a fixed buffer and search it, stopping once they have what they need. pid_cmdline_contains
 * checks one known pid without listing anything. The GetPidDiag argument changes messages, not
 * results. get_udhcpc_pid stands apart and reads a pid file.
 */
#include "proc_lookup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "log.h"
#include "os.h"

const GetPidDiag kGetPidPlain = {false, false};
const GetPidDiag kGetPidWlanmgr = {true, true};

namespace {

constexpr size_t kCmdlineMax = 128;

// Substring search bounded by len; the haystack need not be NUL-terminated.
bool contains(const char *hay, size_t len, const char *needle) {
    size_t n = strlen(needle);
    // An empty pattern matches any command line that could be read.
    if (n == 0) return true;
    if (n > len) return false;
    for (size_t i = 0; i + n <= len; i++) {
        if (memcmp(hay + i, needle, n) == 0) return true;
    }
    return false;
}

// One process's command line as the lookups search it: arguments joined by
// spaces, the first 128 bytes. false when it cannot be read or is empty.
bool read_cmdline(const std::string &name, std::string &cmdline, char line[kCmdlineMax],
                  size_t *len) {
    char path[128];
    snprintf(path, sizeof path, "/proc/%s/cmdline", name.c_str());
    if (os().read_file(path, &cmdline, kCmdlineMax) != 0) return false;
    size_t n = cmdline.size();
    if (n == 0) return false;
    memset(line, 0, kCmdlineMax);
    memcpy(line, cmdline.data(), n);
    // The kernel puts a NUL after each argument: "ab" and "c" arrive as 5 bytes, so index 2
    // becomes a space, index 4 stays NUL and the length is 4.
    if (n > 3) {
        // Join the arguments; the last two bytes stay as read.
        for (size_t i = 0; i < n - 2; i++) {
            if (line[i] == '\0') line[i] = ' ';
        }
    }
    *len = strnlen(line, n);
    return true;
}

void say_cannot_open(const GetPidDiag &diag) {
    if (diag.cannot_open_gated)
        print_gated("wlanmgr cannot open /proc");
    else
        print_out("wlanmgr cannot open /proc");
}

}  // namespace

// list needs room for two ints, the pid and the terminating 0.
int get_pid(const char *pattern, int *list, const GetPidDiag &diag) {
    if (!list || !pattern) return -1;
    if (diag.trace_syslog) log_always("get_pid pidName:%s", pattern);
    list[0] = 0;
    int count = 0;

    std::vector<std::string> names;
    if (os().list_dir("/proc", &names) != 0) {
        say_cannot_open(diag);
        return -1;
    }
    std::string cmdline;
    char line[kCmdlineMax];
    size_t len;
    for (const std::string &name : names) {
        int pid = atoi(name.c_str());
        // Names such as "self" or "meminfo" give 0 in atoi and are skipped. Kernel threads have an
        // empty command line and drop out in read_cmdline.
        if (pid == 0 || !read_cmdline(name, cmdline, line, &len)) continue;
        if (contains(line, len, pattern)) {
            list[count++] = pid;
            break;
        }
    }
    list[count] = 0;
    if (diag.trace_syslog) log_always("get_pid foundpid:%d", list[0]);
    return 0;
}

int get_pids(const char *const patterns[], int n, int *found, const GetPidDiag &diag) {
    if (!patterns || !found || n < 0) return -1;
    // Counts the non-null patterns still without a pid; at 0 the scan can end early.
    int missing = 0;
    for (int i = 0; i < n; i++) {
        found[i] = 0;
        if (patterns[i]) missing++;
    }
    std::vector<std::string> names;
    if (os().list_dir("/proc", &names) != 0) {
        // As many messages as get_pid would have given, one per pattern.
        for (int i = 0; i < n; i++)
            if (patterns[i]) say_cannot_open(diag);
        return -1;
    }
    std::string cmdline;
    char line[kCmdlineMax];
    size_t len;
    for (const std::string &name : names) {
        if (missing == 0) break;
        int pid = atoi(name.c_str());
        if (pid == 0 || !read_cmdline(name, cmdline, line, &len)) continue;
        // One process may satisfy several patterns, so all are tried. A pattern that already has a
        // pid keeps it, which preserves the first match in directory order.
        for (int i = 0; i < n; i++) {
            if (!patterns[i] || found[i] != 0 || !contains(line, len, patterns[i])) continue;
            found[i] = pid;
            missing--;
        }
    }
    return 0;
}

bool pid_cmdline_contains(int pid, const char *pattern) {
    if (pid <= 0 || !pattern) return false;
    std::string cmdline;
    char line[kCmdlineMax];
    size_t len;
    return read_cmdline(std::to_string(pid), cmdline, line, &len) && contains(line, len, pattern);
}

int get_pid_first(const char *pattern, const GetPidDiag &diag) {
    int list[2] = {0, 0};
    // The return code can be dropped: list starts as zeros, so every failure, a null pattern
    // included, reads as 0.
    get_pid(pattern, list, diag);
    return list[0];
}

int get_udhcpc_pid() {
    std::string text;
    // Asking for 19 bytes leaves the last byte of buf zero, so atoi finds an end.
    if (os().read_file("/tmp/run/udhcpc.pid", &text, 19) != 0) return 0;
    char buf[20] = {0};
    memcpy(buf, text.data(), text.size());
    return atoi(buf);
}
