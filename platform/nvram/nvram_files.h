// File-system helpers of the store: private directories and files, directory
// locks, durable renames.
#pragma once

#include <unistd.h>

#include <string>

// Owns one descriptor; closes it when it goes out of scope.
struct NvramFd {
    int fd = -1;
    NvramFd() = default;
    explicit NvramFd(int f) : fd(f) {}
    NvramFd(const NvramFd &) = delete;
    NvramFd &operator=(const NvramFd &) = delete;
    ~NvramFd()
    {
        if (fd >= 0)
            (void)close(fd);
    }
};

// The directory part of path ("." when it has none).
std::string nvram_files_dirname(const std::string &path);

// Makes dir exist as a directory of ours with mode 0700 whatever the umask;
// fixes the mode of an existing one. Fails (EACCES) when it belongs to someone
// else or is not a directory. *ret_created tells whether it was made now.
int nvram_files_private_dir(const char *dir, bool *ret_created);

// nvram_files_private_dir whose new entry is synced to the disk.
int nvram_files_durable_dir(const char *dir);

// The same for a directory in a place where others may create names first
// (sticky /tmp): a directory of ours there that only we can write is used
// as it is. Anything else, a symlink, a file, a directory of another user or
// one others can write, is replaced in one step by a fresh 0700 directory
// made beside it and renamed into place (exchanged with what is there, which
// keeps the random name and is reported, never followed or entered). Placing
// is serialised on lock_dir, a private directory made if missing, so that
// processes starting together never move each other's directory. Fails
// (EACCES) when the thing cannot be moved, as for a caller that is not root.
int nvram_files_own_dir(const char *dir, const char *lock_dir);

// 0 when dir is a place nobody else can change: an absolute path without "."
// or ".." parts and without symlinks, to an existing directory of ours that
// only we can write, whose every parent belongs to us or root and is not
// writable by others unless sticky. Else -1 with errno EINVAL (the path's
// form), ENOENT, ENOTDIR, ELOOP (a symlink on the way) or EACCES (someone
// else's, or writable by others).
int nvram_files_safe_dir(const char *dir);

// Opens dir and takes its exclusive flock; waits for other holders.
int nvram_files_lock_dir(const char *dir, NvramFd *ret);

// Creates path as a new empty file with mode 0600 whatever the umask.
int nvram_files_create_private(const char *path);

// fsync(2) of a file or directory by name.
int nvram_files_sync(const char *path);

// unlink(2) that counts a missing file as success.
int nvram_files_remove(const char *path);
