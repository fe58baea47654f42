#include "line_search.h"

#include <string.h>

#include "lines.h"

namespace {

// Room for one line of at most 1022 characters and its NUL.
constexpr size_t kLineSearchBuf = 1023;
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
