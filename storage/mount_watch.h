// Waiting for the kernel's mount table to change instead of reading it on a
// timer: poll(2) on /proc/self/mounts reports POLLPRI once per change. Same
// pattern as the OS seam: diskmon calls mount_watch(), the Linux
// implementation unless a test installed a fake.
#pragma once

struct MountWatch {
    virtual ~MountWatch() = default;
    // Blocks until the mount table changes. 1 after a change (also on the
    // first call, which starts watching: what happened before is not known);
    // -1 when the table cannot be watched (the caller then waits its period).
    virtual int wait_change() = 0;
};

struct MountWatchLinux : MountWatch {
    int wait_change() override;

private:
    int fd_ = -1;
};

MountWatch &mount_watch();
// Installs impl (null: back to Linux); returns the previous one.
MountWatch *mount_watch_install(MountWatch *impl);
