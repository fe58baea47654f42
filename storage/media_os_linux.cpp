// The Linux side of mediamon's seam.
#include <limits.h>
#include <stdlib.h>

#include "media_os.h"
#include "seam.h"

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
Seam<MediaOs> g_seam(&g_linux);

}  // namespace

MediaOs &media_os() { return g_seam.get(); }

MediaOs *media_os_install(MediaOs *impl) { return g_seam.install(impl); }
