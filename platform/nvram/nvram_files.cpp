#include "nvram_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

std::string nvram_files_dirname(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

int nvram_files_private_dir(const char *dir, bool *ret_created)
{
    bool created = false;
    if (mkdir(dir, 0700) == 0)
        created = true;
    else if (errno != EEXIST)
        return -1;

    // lstat, not stat: a symlink planted in /tmp must not redirect the store.
    struct stat st;
    if (lstat(dir, &st) < 0)
        return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = EACCES;
        return -1;
    }
    if ((st.st_mode & 07777) != 0700 && chmod(dir, 0700) < 0)
        return -1;
    if (ret_created)
        *ret_created = created;
    return 0;
}

int nvram_files_lock_dir(const char *dir, NvramFd *ret)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    NvramFd hold(fd);
    while (flock(fd, LOCK_EX) < 0) {
        if (errno != EINTR)
            return -1;
    }
    ret->fd = fd;
    hold.fd = -1;
    return 0;
}

int nvram_files_create_private(const char *path)
{
    NvramFd f(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (f.fd < 0)
        return -1;
    // The umask may have taken bits away, never added any; set them exactly.
    return fchmod(f.fd, 0600);
}

int nvram_files_sync(const char *path)
{
    NvramFd f(open(path, O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return -1;
    return fsync(f.fd);
}

int nvram_files_remove(const char *path)
{
    if (unlink(path) < 0 && errno != ENOENT)
        return -1;
    return 0;
}
