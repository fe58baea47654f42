#include "proc_lookup.h"

#include <stdint.h>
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
// The "Uid:" line comes within the first few hundred bytes of the status
// text, after the escaped name and a handful of short fields.
constexpr size_t kStatusMax = 1024;

// A uid in decimal at text[*i], after blanks; *i moves past it.
bool take_uid(const char *text, size_t len, size_t *i, uid_t *out) {
    while (*i < len && (text[*i] == '\t' || text[*i] == ' ')) (*i)++;
    size_t start = *i;
    uint64_t v = 0;
    while (*i < len && text[*i] >= '0' && text[*i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(text[*i] - '0');
        if (v > UINT32_MAX) return false;  // no uid; and no wrap to 0
        (*i)++;
    }
    if (*i == start) return false;
    *out = static_cast<uid_t>(v);
    return true;
}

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

int proc_status_uids(const char *text, size_t len, uid_t *real_uid, uid_t *effective_uid) {
    if (!text || !real_uid || !effective_uid) return -1;
    static const char kKey[] = "Uid:";
    const size_t klen = sizeof kKey - 1;
    for (size_t line = 0; line < len;) {
        if (len - line >= klen && memcmp(text + line, kKey, klen) == 0) {
            size_t i = line + klen;
            uid_t r, e;
            // Both fields end in a blank or the line's end, as the kernel writes them.
            if (!take_uid(text, len, &i, &r) || i >= len || (text[i] != '\t' && text[i] != ' '))
                return -1;
            if (!take_uid(text, len, &i, &e) ||
                (i < len && text[i] != '\t' && text[i] != ' ' && text[i] != '\n'))
                return -1;
            *real_uid = r;
            *effective_uid = e;
            return 0;
        }
        const void *nl = memchr(text + line, '\n', len - line);
        if (!nl) break;
        line = static_cast<size_t>(static_cast<const char *>(nl) - text) + 1;
    }
    return -1;
}

bool proc_is_own_root(int pid) {
    if (pid <= 0) return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    std::string status;
    uid_t real_uid, effective_uid;
    if (os().read_file(path, &status, kStatusMax) != 0 ||
        proc_status_uids(status.data(), status.size(), &real_uid, &effective_uid) != 0 ||
        real_uid != 0 || effective_uid != 0)
        return false;
    std::string own_ns;
    if (os().readlink("/proc/self/ns/pid", &own_ns) != 0) return true;  // no pid namespaces
    std::string ns;
    snprintf(path, sizeof path, "/proc/%d/ns/pid", pid);
    return os().readlink(path, &ns) == 0 && ns == own_ns;
}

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
        if (pid == 0 || !read_cmdline(name, cmdline, line, &len)) continue;
        if (contains(line, len, pattern) && proc_is_own_root(pid)) {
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
        int owner = -1;  // looked at once, for the first pattern that matched
        for (int i = 0; i < n; i++) {
            if (!patterns[i] || found[i] != 0 || !contains(line, len, patterns[i])) continue;
            if (owner < 0) owner = proc_is_own_root(pid) ? 1 : 0;
            if (!owner) break;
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
    return read_cmdline(std::to_string(pid), cmdline, line, &len) && contains(line, len, pattern) &&
           proc_is_own_root(pid);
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
