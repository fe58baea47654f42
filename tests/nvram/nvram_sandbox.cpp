/*
 * Moves the process once into a mount namespace where /etc and /tmp can be written without
 * changing the host's files. Entering has to finish before a reset is accepted, because the reset
 * deletes at the device's real paths. Both answer -1 on failure.
 */
#include "nvram_sandbox.h"

#include <errno.h>
#include <ftw.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

static bool g_inside = false;

static const long OVERLAY_MAGIC = 0x794c7630;

static int fail(std::string *why, const std::string &what)
{
    *why = what + ": " + strerror(errno);
    return -1;
}

static int overlay(const char *target, const std::string &scratch, std::string *why)
{
    // Overlayfs wants the upper and work directories on one filesystem, so both sit under the same
    // scratch directory.
    std::string upper = scratch + "/u", work = scratch + "/w";
    if (mkdir(scratch.c_str(), 0755) < 0 || mkdir(upper.c_str(), 0755) < 0 ||
        mkdir(work.c_str(), 0755) < 0)
        return fail(why, "mkdir " + scratch);
    std::string opts = std::string("lowerdir=") + target + ",upperdir=" + upper + ",workdir=" + work;
    // Mounted over its own lower directory: reads fall through to the old content, writes land in
    // upper.
    if (mount("overlay", target, "overlay", 0, opts.c_str()) < 0)
        return fail(why, std::string("overlay on ") + target);
    return 0;
}

int nvram_sandbox_enter(std::string *why)
{
    if (g_inside)
        return 0;
    if (unshare(CLONE_NEWNS) < 0)
        return fail(why, "unshare(CLONE_NEWNS) (needs root)");
    // Comes before the other mounts: under shared propagation they would appear in the host's
    // namespace too.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0)
        return fail(why, "make / private");
    if (mount("nvram-sandbox", "/dev/shm", "tmpfs", 0, "mode=0755") < 0)
        return fail(why, "tmpfs on /dev/shm");
    if (mkdir("/dev/shm/.sandbox", 0700) < 0)
        return fail(why, "mkdir /dev/shm/.sandbox");
    if (overlay("/etc", "/dev/shm/.sandbox/etc", why) < 0 ||
        overlay("/tmp", "/dev/shm/.sandbox/tmp", why) < 0)
        return -1;
    struct stat st;
    if (stat("/dev/log", &st) == 0 && mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr) < 0)
        return fail(why, "mask /dev/log");
    // Set last, so a setup that failed halfway leaves the reset refusing.
    g_inside = true;
    return 0;
}

static int remove_one(const char *path, const struct stat *, int type, struct FTW *)
{
    // FTW_DEPTH delivers a directory as FTW_DP after its contents, when rmdir can succeed.
    return (type == FTW_DP ? rmdir(path) : unlink(path)) < 0 ? -1 : 0;
}

int nvram_sandbox_remove_tree(const char *path)
{
    struct stat st;
    if (lstat(path, &st) < 0)
        return errno == ENOENT ? 0 : -1;
    return nftw(path, remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

int nvram_sandbox_reset(void)
{
    struct statfs etc, tmp;
    // Looks at the mounts as well as the flag, since an overlay unmounted later would expose the
    // host's directory.
    if (!g_inside || statfs("/etc", &etc) < 0 || statfs("/tmp", &tmp) < 0 ||
        etc.f_type != OVERLAY_MAGIC || tmp.f_type != OVERLAY_MAGIC) {
        errno = EPERM;
        return -1;
    }
    if (nvram_sandbox_remove_tree("/tmp/nvram") < 0 || nvram_sandbox_remove_tree("/etc/nvram") < 0)
        return -1;
    return 0;
}
