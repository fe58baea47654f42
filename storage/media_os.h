// mediamon's own seam: where the kernel places a disk (sysfs) and whether the
// mount table changed, beyond the files and commands of the common seam. Tests install a fake
// (tests/storage/media_sim.h).
#pragma once

#include <string>

struct MediaOs {
    virtual ~MediaOs() = default;
    // realpath(3): 0 with the resolved path in *out, or -1.
    virtual int real_path(const char *path, std::string *out) = 0;
    // Whether the mount table may have changed since the last call: 0 when
    // the kernel reports no change, 1 otherwise (also on the first call and
    // whenever the table cannot be watched).
    virtual int mounts_changed() = 0;
};

// The process-wide seam; the Linux implementation unless a test installed
// another. media_os_install returns the previous one.
MediaOs &media_os();
MediaOs *media_os_install(MediaOs *impl);
