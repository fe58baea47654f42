#include "line_search.h"

#include <string.h>

#include "lines.h"
#include "os.h"

namespace {

// Room for one line of at most 1022 characters and its NUL.
constexpr size_t kLineSearchBuf = 1023;
// The tables are small; this only bounds a runaway read.
constexpr size_t kTableMax = 1 << 20;

int line_search_file(const char *path, const char *needle) {
    std::string text;
    if (os().read_file(path, &text, kTableMax) != 0) return 0;
    return line_search_text(text, needle);
}

}  // namespace

int line_search_text(const std::string &text, const char *needle) {
    if (!needle) return 0;
    char line[kLineSearchBuf];
    size_t pos = 0;
    while (next_line(text, &pos, line, sizeof line)) {
        if (line[0] != '\0' && strstr(line, needle)) return 1;
    }
    return 0;
}

int checkMount(const char *text) { return line_search_file("/proc/mounts", text); }

int checkDiskstats(const char *text) { return line_search_file("/proc/diskstats", text); }
