#include "nvram_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>

#include <vector>

#include "nvram_report.h"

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

int nvram_files_durable_dir(const char *dir)
{
    bool created = false;
    if (nvram_files_private_dir(dir, &created) < 0)
        return -1;
    // A new directory's own entry must reach the disk too.
    if (created && nvram_files_sync(nvram_files_dirname(dir).c_str()) < 0)
        return -1;
    return 0;
}

static bool nvram_files_trusted(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

static std::string nvram_files_kind(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return "a symlink";
    if (!S_ISDIR(st.st_mode))
        return "not a directory";
    char text[64];
    snprintf(text, sizeof text, "a directory of uid %u, mode %04o", (unsigned)st.st_uid,
             (unsigned)(st.st_mode & 07777));
    return text;
}

// A random name beside path: one that others could guess could be taken
// before us, again and again.
static std::string nvram_files_aside_name(const char *path)
{
    unsigned r;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r)
        r = (unsigned)time(nullptr) ^ ((unsigned)getpid() << 16) ^ (unsigned)clock();
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%08x", r);
    return std::string(path) + ".untrusted-" + suffix;
}

// 1 when path was renamed aside (or is gone), -1 when it cannot be.
static int nvram_files_set_aside(const char *path, const struct stat &st)
{
    for (int tries = 0; tries < 16; tries++) {
        std::string aside = nvram_files_aside_name(path);
        // Never over an existing name: that could be anything of anyone's.
        if (renameat2(AT_FDCWD, path, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            nvram_report("%s was %s, not a private directory of uid %u; set aside as %s",
                         path, nvram_files_kind(st).c_str(), (unsigned)geteuid(), aside.c_str());
            return 1;
        }
        if (errno == ENOENT)
            return 1;
        if (errno != EEXIST) {
            if (errno == EPERM)
                errno = EACCES;
            return -1;
        }
    }
    errno = EACCES;
    return -1;
}

// A fresh empty 0700 directory of ours beside path, under the random name a
// thing set aside gets: exchanged with that thing, it leaves it there.
static int nvram_files_stage_dir(const char *path, std::string *ret)
{
    for (int tries = 0; tries < 16; tries++) {
        std::string name = nvram_files_aside_name(path);
        if (mkdir(name.c_str(), 0700) == 0) {
            *ret = name;
            if (chmod(name.c_str(), 0700) == 0)
                return 0;
            int saved = errno;
            (void)rmdir(name.c_str());
            errno = saved;
            return -1;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EACCES;
    return -1;
}

static int nvram_files_fix_mode(const char *dir, const struct stat &st)
{
    if ((st.st_mode & 07777) != 0700 && chmod(dir, 0700) < 0)
        return -1;
    return 0;
}

// Puts the staged directory at dir in one step, whatever someone else keeps
// creating there: renamed into an empty place, or exchanged with what is
// there. 1 when stage was used, 0 when a directory of ours was found there
// (stage unused), -1 on failure. Called under the publication lock, so no
// directory of ours can appear at dir between a look and a rename: only the
// lock holder places one, and no one else can make one owned by us.
static int nvram_files_publish(const char *dir, const char *stage)
{
    int set_aside = 0;
    for (int rounds = 0; rounds < 64; rounds++) {
        struct stat st;
        if (lstat(dir, &st) < 0) {
            if (errno != ENOENT)
                return -1;
            if (renameat2(AT_FDCWD, stage, AT_FDCWD, dir, RENAME_NOREPLACE) == 0)
                return 1;
            if (errno == EEXIST)
                continue; // planted again since the look
        } else if (nvram_files_trusted(st)) {
            return nvram_files_fix_mode(dir, st);
        } else if (renameat2(AT_FDCWD, stage, AT_FDCWD, dir, RENAME_EXCHANGE) == 0) {
            // What was there now has the stage's name; describe what moved.
            struct stat moved;
            nvram_report("%s was %s, not a private directory of uid %u; set aside as %s", dir,
                         nvram_files_kind(lstat(stage, &moved) == 0 ? moved : st).c_str(),
                         (unsigned)geteuid(), stage);
            return 1;
        } else if (errno == ENOENT) {
            continue; // removed since the look
        } else if (errno == EINVAL && set_aside < 8) {
            // A file system without exchange: move it aside, then rename.
            if (nvram_files_set_aside(dir, st) < 0)
                return -1;
            set_aside++;
            continue;
        }
        if (errno == EPERM || errno == EINVAL)
            errno = EACCES;
        return -1;
    }
    // Only someone removing and planting in step with every one of our calls.
    errno = EACCES;
    return -1;
}

int nvram_files_own_dir(const char *dir, const char *lock_dir)
{
    struct stat st;
    if (lstat(dir, &st) == 0) {
        if (nvram_files_trusted(st))
            return nvram_files_fix_mode(dir, st);
    } else if (errno != ENOENT) {
        return -1;
    }

    // Placing the directory is serialised on a directory only we can open:
    // the exchange below moves whatever is at dir, and must never move the
    // directory another of our processes has just placed and is using.
    if (nvram_files_durable_dir(lock_dir) < 0)
        return -1;
    NvramFd lock;
    if (nvram_files_lock_dir(lock_dir, &lock) < 0)
        return -1;
    std::string stage;
    if (nvram_files_stage_dir(dir, &stage) < 0)
        return -1;
    int placed = nvram_files_publish(dir, stage.c_str());
    if (placed != 1) {
        int saved = errno;
        (void)rmdir(stage.c_str());
        errno = saved;
    }
    return placed < 0 ? -1 : 0;
}

int nvram_files_safe_dir(const char *dir)
{
    if (!dir || dir[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> parts;
    for (const char *p = dir; *p;) {
        const char *end = strchrnul(p, '/');
        std::string part(p, end - p);
        if (part == "." || part == "..") {
            errno = EINVAL;
            return -1;
        }
        if (!part.empty())
            parts.push_back(part);
        p = *end ? end + 1 : end;
    }

    uid_t me = geteuid();
    std::string path = "/";
    for (size_t i = 0;; i++) {
        struct stat st;
        if (lstat(path.c_str(), &st) < 0)
            return -1;
        if (S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        bool last = i == parts.size();
        bool others_write = st.st_mode & (S_IWGRP | S_IWOTH);
        // The directory itself must be ours alone; a parent may be root's,
        // and shared only when sticky (no one can rename our entry away).
        if (last ? st.st_uid != me || others_write
                 : (st.st_uid != me && st.st_uid != 0) || (others_write && !(st.st_mode & S_ISVTX))) {
            errno = EACCES;
            return -1;
        }
        if (last)
            return 0;
        path += (path.size() > 1 ? "/" : "") + parts[i];
    }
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
