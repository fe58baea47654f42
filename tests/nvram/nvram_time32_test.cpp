// SQLite's stat calls on files dated past 2038: replaced only where the
// library's struct stat has a 32-bit time, and the store working there.
// Files are dated with utimensat; the clock is never touched.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nvram.h"
#include "nvram_paths.h"
#include "nvram_sandbox.h"
#include "nvram_test_store.h"
#include "nvram_time32.h"
#include "nvram_time32_layout.h"

namespace {

const time_t k2104 = 4233686400; // 2104-02-29 00:00:00 UTC
const bool k64BitTarget = sizeof(void *) >= 8;

int date_entry(const char *path, const struct stat *, int, struct FTW *)
{
    const struct timespec t[2] = {{k2104, 0}, {k2104, 0}};
    return utimensat(AT_FDCWD, path, t, AT_SYMLINK_NOFOLLOW);
}

// Dates every entry under dir and dir itself (contents first) to 2104.
void date_tree(const std::string &dir)
{
    ASSERT_EQ(0, nftw(dir.c_str(), date_entry, 16, FTW_PHYS | FTW_DEPTH)) << strerror(errno);
}

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/nvram-time32.XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        if (!path.empty())
            nvram_sandbox_remove_tree(path.c_str());
    }
};

// Fakes of the library's fstat, each off in one way from the struct the
// replacement fills.
int fake_fails(int, void *)
{
    errno = EOVERFLOW;
    return -1;
}
// A 32-bit-time fstat with the clock past 2038: files made now are refused.
int fake_refuses_new_files(int fd, void *st)
{
    struct stat own;
    if (fstat(fd, &own) == 0 && !S_ISSOCK(own.st_mode)) {
        errno = EOVERFLOW;
        return -1;
    }
    return nvram_time32_fstat(fd, st);
}
// Fails otherwise: the probe must not retry.
int fake_refuses_files_otherwise(int fd, void *st)
{
    struct stat own;
    if (fstat(fd, &own) == 0 && !S_ISSOCK(own.st_mode)) {
        errno = EIO;
        return -1;
    }
    return nvram_time32_fstat(fd, st);
}
int fake_writes_nothing(int, void *)
{
    return 0;
}
int fake_zeros(int, void *st)
{
    memset(st, 0, nvram_time32_stat_size());
    return 0;
}
int fake_past_the_end(int fd, void *st)
{
    int rc = nvram_time32_fstat(fd, st);
    static_cast<unsigned char *>(st)[nvram_time32_stat_size() + 3] = 0;
    return rc;
}
// A struct with a wider field in front: everything moved back 8 bytes.
int fake_wider(int fd, void *st)
{
    std::vector<unsigned char> real(nvram_time32_stat_size());
    int rc = nvram_time32_fstat(fd, real.data());
    memcpy(static_cast<unsigned char *>(st) + 8, real.data(), real.size());
    return rc;
}
// One field fewer in front: everything 8 bytes early, the end within the struct.
int fake_narrower(int fd, void *st)
{
    std::vector<unsigned char> real(nvram_time32_stat_size());
    int rc = nvram_time32_fstat(fd, real.data());
    memcpy(st, real.data() + 8, real.size() - 8);
    return rc;
}

TEST(Time32Probe, AcceptsOnlyTheStructThisBuildFills)
{
    struct Case {
        const char *what;
        NvramFstatFn fn;
        bool match;
    };
    const Case cases[] = {
        {"the replacement itself", nvram_time32_fstat, true},
        {"refuses files made past 2038", fake_refuses_new_files, true},
        {"fails everywhere with EOVERFLOW", fake_fails, false},
        {"refuses files with another error", fake_refuses_files_otherwise, false},
        {"succeeds writing nothing", fake_writes_nothing, false},
        {"writes zeros", fake_zeros, false},
        {"writes past the end", fake_past_the_end, false},
        {"fields moved back", fake_wider, false},
        {"fields moved forward", fake_narrower, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.match, nvram_time32_probe(c.fn));
    }
}

using SyscallFn = int (*)(const char *, void *);
using FstatFn = int (*)(int, void *);

struct Syscalls {
    sqlite3_syscall_ptr stat, lstat, fstat;
};

Syscalls current_syscalls()
{
    sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
    EXPECT_NE(nullptr, vfs);
    if (!vfs)
        return {};
    return {vfs->xGetSystemCall(vfs, "stat"), vfs->xGetSystemCall(vfs, "lstat"),
            vfs->xGetSystemCall(vfs, "fstat")};
}

TEST(Time32Install, ReplacesOnlyOn32BitTargetsAndOnce)
{
    Syscalls before = current_syscalls();
    int status = nvram_time32_install();
    Syscalls after = current_syscalls();
    if (k64BitTarget) {
        EXPECT_EQ(NVRAM_TIME32_NOT_NEEDED, status);
        EXPECT_EQ(before.stat, after.stat);
        EXPECT_EQ(before.lstat, after.lstat);
        EXPECT_EQ(before.fstat, after.fstat);
    } else {
        // The product's SQLite on 32-bit targets (Debian 12's) has a 32-bit time_t.
        EXPECT_EQ(NVRAM_TIME32_INSTALLED, status);
        EXPECT_NE(before.stat, after.stat);
        EXPECT_NE(before.lstat, after.lstat);
        EXPECT_NE(before.fstat, after.fstat);
    }
    EXPECT_EQ(status, nvram_time32_install());
    Syscalls again = current_syscalls();
    EXPECT_EQ(after.stat, again.stat);
    EXPECT_EQ(after.lstat, again.lstat);
    EXPECT_EQ(after.fstat, again.fstat);
}

TEST(Time32Install, SqliteStatCallsSeeFilesDatedPast2038)
{
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string file = tmp.path + "/late", link = tmp.path + "/link";
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(5, write(fd, "12345", 5));
        close(fd);
    }
    ASSERT_EQ(0, symlink("late", link.c_str()));
    date_tree(tmp.path);
    struct stat file_st, link_st;
    ASSERT_EQ(0, stat(file.c_str(), &file_st));
    ASSERT_EQ(0, lstat(link.c_str(), &link_st));

    std::vector<unsigned char> buf(nvram_time32_stat_size() + 64);
    Syscalls orig = current_syscalls();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (!k64BitTarget) {
        // The fault being mended: the library's own fstat refuses the file.
        errno = 0;
        EXPECT_EQ(-1, reinterpret_cast<FstatFn>(orig.fstat)(fd, buf.data()));
        EXPECT_EQ(EOVERFLOW, errno);
    }

    nvram_time32_install();
    Syscalls now = current_syscalls();
    const int64_t want_mtime = k64BitTarget ? (int64_t)k2104 : time32_test_time_max();
    const long want_nsec = k64BitTarget ? 0 : 999999999;
    struct Case {
        const char *what;
        int rc;
        const struct stat *want;
    };
    auto check = [&](const Case &c) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, c.rc) << strerror(errno);
        Time32Decoded d;
        time32_test_decode(buf.data(), &d);
        EXPECT_EQ((uint64_t)c.want->st_ino, d.ino);
        EXPECT_EQ((unsigned)c.want->st_mode, d.mode);
        EXPECT_EQ((int64_t)c.want->st_size, d.size);
        EXPECT_EQ(want_mtime, d.mtime);
        EXPECT_EQ(want_nsec, d.mtime_nsec);
    };
    check({"stat of the link", reinterpret_cast<SyscallFn>(now.stat)(link.c_str(), buf.data()),
           &file_st});
    check({"lstat of the link", reinterpret_cast<SyscallFn>(now.lstat)(link.c_str(), buf.data()),
           &link_st});
    check({"fstat", reinterpret_cast<FstatFn>(now.fstat)(fd, buf.data()), &file_st});
    close(fd);

    // Errors pass through as they were.
    errno = 0;
    EXPECT_EQ(-1, reinterpret_cast<SyscallFn>(now.lstat)((tmp.path + "/none").c_str(),
                                                          buf.data()));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_EQ(-1, reinterpret_cast<FstatFn>(now.fstat)(-1, buf.data()));
    EXPECT_EQ(EBADF, errno);
}

// The running directory, the persistent one, their parents and the databases
// all dated 2104, as after a day with the clock past 2038: open, write, read,
// commit, and the first use after a reboot from the copy.
TEST_F(NvramStoreTest, WorksWithEverythingDatedPast2038)
{
    ASSERT_EQ(0, nvram_set("early", "1"));
    ASSERT_EQ(0, nvram_commit());
    date_tree(dir_);

    // A fresh connection opens the dated files.
    ASSERT_EQ(0, nvram_store_paths(running_.c_str(), persistent_.c_str()));
    const char *v = nvram_get("early");
    ASSERT_NE(nullptr, v) << strerror(errno);
    EXPECT_STREQ("1", v);
    ASSERT_EQ(0, nvram_set("late", "2")) << strerror(errno);
    date_tree(dir_);
    ASSERT_EQ(0, nvram_commit()) << strerror(errno);

    // After a reboot: the new running directory dated too, the copy read in.
    reboot();
    std::string run_dir = running_.substr(0, running_.rfind('/'));
    ASSERT_EQ(0, mkdir(run_dir.c_str(), 0700));
    date_tree(dir_);
    v = nvram_get("late");
    ASSERT_NE(nullptr, v) << strerror(errno);
    EXPECT_STREQ("2", v);
    EXPECT_STREQ("1", nvram_get("early"));
}

} // namespace
