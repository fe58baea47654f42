#include "mount_cache.h"

#include <string>

#include "line_search.h"
#include "media_os.h"
#include "os.h"

namespace {

// The tables are small; this only bounds a runaway read.
constexpr size_t kTableMax = 1 << 20;

std::string g_table;
bool g_valid = false;

}  // namespace

int media_mounts_contain(const char *text) {
    // Asked first: a change during the read below is reported again next time.
    if (media_os().mounts_changed() != 0 || !g_valid)
        g_valid = os().read_file("/proc/mounts", &g_table, kTableMax) == 0;
    return g_valid ? line_search_text(g_table, text) : 0;
}
