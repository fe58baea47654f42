// Stat calls for a SQLite built with a 32-bit time_t.
//
// Debian 12's armhf libsqlite3 has 32-bit times in its struct stat (with
// 64-bit offsets). glibc's 32-bit stat, fstat and lstat fail with EOVERFLOW
// for anything dated past 2038-01-19, and SQLite's unix VFS calls them on
// every open (lstat of each directory of the path, fstat for the size), so
// the store stopped working once /tmp or the database had a later time.
// SQLite lets a program replace those calls; ours read 64-bit times with
// statx and clamp them to the struct's range (SQLite uses device, inode,
// mode, size, links and owner; no time).
//
// This file must see the struct the library was built with, so it is
// compiled without the project's _TIME_BITS=64: on a 32-bit target
// struct stat is then glibc's 32-bit-time one with _FILE_OFFSET_BITS=64, as
// SQLite defines that itself. A library built otherwise (64-bit time, e.g.
// Debian 13's) writes another struct: a probe of its own fstat decides, and
// anything but an exact match leaves SQLite as it is.
#undef _TIME_BITS

#include "nvram_time32.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <limits>

#include "nvram_files.h"

namespace {

using StatFn = int (*)(const char *, struct stat *);
using FstatFn = int (*)(int, struct stat *);

StatFn g_orig_stat;
StatFn g_orig_lstat;
FstatFn g_orig_fstat;

pthread_once_t g_once = PTHREAD_ONCE_INIT;
int g_status = NVRAM_TIME32_UNAVAILABLE;

void time32_clamp(struct timespec *ts, const struct statx_timestamp &t)
{
    const int64_t hi = std::numeric_limits<time_t>::max();
    const int64_t lo = std::numeric_limits<time_t>::min();
    if (t.tv_sec > hi) {
        ts->tv_sec = static_cast<time_t>(hi);
        ts->tv_nsec = 999999999;
    } else if (t.tv_sec < lo) {
        ts->tv_sec = static_cast<time_t>(lo);
        ts->tv_nsec = 0;
    } else {
        ts->tv_sec = static_cast<time_t>(t.tv_sec);
        ts->tv_nsec = t.tv_nsec;
    }
}

// 1 when the kernel has no statx (before Linux 4.11): the caller falls back.
int time32_statx(int dirfd, const char *path, int flags, struct stat *st)
{
    struct statx sx;
    if (statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &sx) < 0)
        return errno == ENOSYS ? 1 : -1;
    memset(st, 0, sizeof *st);
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = sx.stx_ino;
    st->st_mode = sx.stx_mode;
    st->st_nlink = sx.stx_nlink;
    st->st_uid = sx.stx_uid;
    st->st_gid = sx.stx_gid;
    st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st->st_size = static_cast<off_t>(sx.stx_size);
    st->st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    time32_clamp(&st->st_atim, sx.stx_atime);
    time32_clamp(&st->st_mtim, sx.stx_mtime);
    time32_clamp(&st->st_ctim, sx.stx_ctime);
    return 0;
}

int time32_stat(const char *path, struct stat *st)
{
    int rc = time32_statx(AT_FDCWD, path, 0, st);
    return rc == 1 ? g_orig_stat(path, st) : rc;
}

int time32_lstat(const char *path, struct stat *st)
{
    int rc = time32_statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, st);
    return rc == 1 ? g_orig_lstat(path, st) : rc;
}

int time32_fstat(int fd, struct stat *st)
{
    int rc = time32_statx(fd, "", AT_EMPTY_PATH, st);
    return rc == 1 ? g_orig_fstat(fd, st) : rc;
}

int time32_orig_fstat(int fd, void *st)
{
    return g_orig_fstat(fd, static_cast<struct stat *>(st));
}

sqlite3_syscall_ptr time32_ptr(StatFn f)
{
    return reinterpret_cast<sqlite3_syscall_ptr>(f);
}

void time32_decide()
{
    // 64-bit time_t (every 64-bit target): nothing overflows.
    if (sizeof(time_t) >= 8) {
        g_status = NVRAM_TIME32_NOT_NEEDED;
        return;
    }
    // The unix VFSes (unix, unix-dotfile, unix-excl, ...) share one table.
    sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
    if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
        return;
    g_orig_stat = reinterpret_cast<StatFn>(vfs->xGetSystemCall(vfs, "stat"));
    g_orig_lstat = reinterpret_cast<StatFn>(vfs->xGetSystemCall(vfs, "lstat"));
    g_orig_fstat = reinterpret_cast<FstatFn>(vfs->xGetSystemCall(vfs, "fstat"));
    if (!g_orig_stat || !g_orig_lstat || !g_orig_fstat)
        return;
    if (!nvram_time32_probe(time32_orig_fstat)) {
        g_status = NVRAM_TIME32_LAYOUT_DIFFERS;
        return;
    }
    // All three or none: a half-replaced table would see some files and
    // not others.
    if (vfs->xSetSystemCall(vfs, "stat", time32_ptr(time32_stat)) != SQLITE_OK)
        return;
    if (vfs->xSetSystemCall(vfs, "lstat", time32_ptr(time32_lstat)) != SQLITE_OK) {
        vfs->xSetSystemCall(vfs, "stat", time32_ptr(g_orig_stat));
        return;
    }
    if (vfs->xSetSystemCall(vfs, "fstat", reinterpret_cast<sqlite3_syscall_ptr>(time32_fstat)) !=
        SQLITE_OK) {
        vfs->xSetSystemCall(vfs, "stat", time32_ptr(g_orig_stat));
        vfs->xSetSystemCall(vfs, "lstat", time32_ptr(g_orig_lstat));
        return;
    }
    g_status = NVRAM_TIME32_INSTALLED;
}

// The probe file: a size and an mtime that fit any struct, and that no
// zeroed or shifted field matches by chance.
constexpr off_t kProbeSize = 0x12345;
constexpr time_t kProbeMtime = 946684800; // 2000-01-01

// fn on fd must write nothing past this file's struct stat, and inode, mode,
// size and mtime where it has them. errno is fn's when it fails.
bool time32_probe_fd(NvramFstatFn fn, int fd)
{
    struct statx ref;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &ref) < 0)
        return false;
    // Two fills in different patterns: a byte is written when either changed.
    constexpr size_t kRoom = sizeof(struct stat) + 64;
    alignas(max_align_t) unsigned char a[kRoom], b[kRoom];
    memset(a, 0xa5, kRoom);
    memset(b, 0x5a, kRoom);
    if (fn(fd, a) != 0 || fn(fd, b) != 0)
        return false;
    size_t end = 0;
    for (size_t i = 0; i < kRoom; i++)
        if (a[i] != 0xa5 || b[i] != 0x5a)
            end = i + 1;
    errno = 0;
    if (end == 0 || end > sizeof(struct stat))
        return false;

    struct stat st;
    memcpy(&st, a, sizeof st);
    return st.st_ino == ref.stx_ino && st.st_mode == ref.stx_mode &&
           static_cast<uint64_t>(st.st_size) == ref.stx_size &&
           static_cast<int64_t>(st.st_mtim.tv_sec) == ref.stx_mtime.tv_sec;
}

} // namespace

bool nvram_time32_probe(NvramFstatFn fn)
{
    {
        NvramFd fd(memfd_create("nvram-time32", MFD_CLOEXEC));
        const struct timespec times[2] = {{kProbeMtime, 0}, {kProbeMtime, 0}};
        if (fd.fd < 0 || ftruncate(fd.fd, kProbeSize) < 0 || futimens(fd.fd, times) < 0)
            return false;
        if (time32_probe_fd(fn, fd.fd))
            return true;
        if (errno != EOVERFLOW)
            return false;
    }
    // The memfd's ctime is now, which no one can set: with the clock past
    // 2038 a 32-bit-time fstat refuses it. A socket's times are those of the
    // kernel's socket inode, zero, so that probe shows the layout then.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0)
        return false;
    NvramFd a(sv[0]), b(sv[1]);
    return time32_probe_fd(fn, a.fd);
}

int nvram_time32_install(void)
{
    pthread_once(&g_once, time32_decide);
    return g_status;
}

int nvram_time32_fstat(int fd, void *st)
{
    return time32_statx(fd, "", AT_EMPTY_PATH, static_cast<struct stat *>(st)) == 0 ? 0 : -1;
}

unsigned nvram_time32_stat_size(void)
{
    return sizeof(struct stat);
}
