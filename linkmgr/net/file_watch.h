// Waiting for a file to appear without polling for it: inotify on its
// directory. Same pattern as netio.h: the wired self-test calls
// file_watch(), the Linux implementation unless a test installed a fake.
#pragma once

struct FileWatch {
    virtual ~FileWatch() = default;
    // Blocks until path exists (created in, or moved into, its directory).
    // 1 once it exists; -1 when the directory cannot be watched (the caller
    // then polls as it did before).
    virtual int wait_exists(const char *path) = 0;
};

struct FileWatchLinux : FileWatch {
    int wait_exists(const char *path) override;

private:
    int fd_ = -1;
    int wd_ = -1;
};

// The process-wide seam; installs impl (null: back to Linux) and returns the previous one.
FileWatch &file_watch();
FileWatch *file_watch_install(FileWatch *impl);
