// The Linux side of mediamon's seam.
#include <limits.h>
#include <stdlib.h>

#include "media_os.h"

namespace {

struct MediaOsLinux : MediaOs {
    int real_path(const char *path, std::string *out) override {
        char buf[PATH_MAX];
        if (!realpath(path, buf)) return -1;
        *out = buf;
        return 0;
    }
};

MediaOsLinux g_linux;
MediaOs *g_current = &g_linux;

}  // namespace

MediaOs &media_os() { return *g_current; }

MediaOs *media_os_install(MediaOs *impl) {
    MediaOs *prev = g_current;
    g_current = impl ? impl : &g_linux;
    return prev;
}
