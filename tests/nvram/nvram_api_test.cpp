// Semantics of the library's calls, against a private store per test.
#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "nvram.h"
#include "nvram_paths.h"
#include "nvram_sandbox.h"
#include "nvram_test_store.h"

namespace {

struct BadInput {
    const char *what;
    const char *key;
    const char *value;
    bool key_bad;
};

const std::string kLongKey(NVRAM_KEY_MAX + 1, 'k');
const std::string kLongValue(NVRAM_VALUE_MAX + 1, 'v');

TEST_F(NvramStoreTest, BadInputIsRefusedAndChangesNothing)
{
    ASSERT_EQ(0, nvram_set("keep", "1"));
    const BadInput cases[] = {
        {"null key", nullptr, "x", true},
        {"empty key", "", "x", true},
        {"key with '='", "a=b", "x", true},
        {"key with newline", "a\nb", "x", true},
        {"key with tab", "a\tb", "x", true},
        {"key with 0x01", "a\x01", "x", true},
        {"key with DEL", "a\x7f", "x", true},
        {"key over 64 bytes", kLongKey.c_str(), "x", true},
        {"value over 4096 bytes", "a", kLongValue.c_str(), false},
        {"null value", "a", nullptr, false},
    };
    for (const BadInput &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(-1, nvram_set(c.key, c.value));
        EXPECT_EQ(EINVAL, errno);
        if (!c.key_bad)
            continue;
        errno = 0;
        EXPECT_EQ(nullptr, nvram_get(c.key));
        EXPECT_EQ(EINVAL, errno);
        EXPECT_STREQ("def", nvram_default_get(c.key, "def"));
        errno = 0;
        EXPECT_EQ(-1, nvram_unset(c.key));
        EXPECT_EQ(EINVAL, errno);
    }
    EXPECT_EQ((std::map<std::string, std::string>{{"keep", "1"}}), nvram_test_dump());
}

TEST_F(NvramStoreTest, LimitsAreInclusive)
{
    const std::string key(NVRAM_KEY_MAX, 'k');
    const std::string value(NVRAM_VALUE_MAX, 'v');
    ASSERT_EQ(0, nvram_set(key.c_str(), value.c_str()));
    EXPECT_EQ(value, nvram_get(key.c_str()));
    // Bytes above 0x7f are not control characters: UTF-8 keys are fine.
    ASSERT_EQ(0, nvram_set("caf\xc3\xa9", "\t=\n\x7f"));
    EXPECT_STREQ("\t=\n\x7f", nvram_get("caf\xc3\xa9"));
}

TEST_F(NvramStoreTest, GetDefaultSetUnset)
{
    errno = 0;
    EXPECT_EQ(nullptr, nvram_get("wifi_ssid"));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_STREQ("Bluecrest-test", nvram_default_get("wifi_ssid", "Bluecrest-test"));
    EXPECT_STREQ("", nvram_default_get("wifi_ssid", nullptr));

    ASSERT_EQ(0, nvram_set("wifi_ssid", "home"));
    EXPECT_STREQ("home", nvram_get("wifi_ssid"));
    EXPECT_STREQ("home", nvram_default_get("wifi_ssid", "Bluecrest-test"));
    ASSERT_EQ(0, nvram_set("wifi_ssid", "office"));
    EXPECT_STREQ("office", nvram_get("wifi_ssid"));

    // An empty value is a value, not an unset key.
    ASSERT_EQ(0, nvram_set("wifi_passwd", ""));
    EXPECT_STREQ("", nvram_default_get("wifi_passwd", "x"));

    EXPECT_EQ(0, nvram_unset("wifi_ssid"));
    EXPECT_EQ(nullptr, nvram_get("wifi_ssid"));
    EXPECT_EQ(0, nvram_unset("wifi_ssid"));
    EXPECT_EQ(0, nvram_unset("never_set"));
}

struct Visit {
    std::vector<std::string> seen;
};

void visit_and_call_back(const char *key, const char *value, void *ctx)
{
    auto *v = static_cast<Visit *>(ctx);
    v->seen.push_back(std::string(key) + "=" + value);
    // The callback may use the store, writes included.
    EXPECT_STREQ(value, nvram_get(key));
    EXPECT_EQ(0, nvram_set((std::string("seen_") + key).c_str(), "1"));
}

TEST_F(NvramStoreTest, ForeachVisitsSortedByKeyAndAllowsCallsBack)
{
    for (const char *k : {"b", "a", "B", "a_1", "caf\xc3\xa9", "a.b"})
        ASSERT_EQ(0, nvram_set(k, (std::string("v") + k).c_str()));
    Visit v;
    EXPECT_EQ(6, nvram_foreach(visit_and_call_back, &v));
    EXPECT_EQ((std::vector<std::string>{"B=vB", "a=va", "a.b=va.b", "a_1=va_1", "b=vb",
                                        "caf\xc3\xa9=vcaf\xc3\xa9"}),
              v.seen);
    EXPECT_EQ(12u, nvram_test_dump().size());
    errno = 0;
    EXPECT_EQ(-1, nvram_foreach(nullptr, nullptr));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(NvramStoreTest, ResultsStayValidForTheRing)
{
    // Values of growing length force the ring's buffers to be reallocated
    // when reused: a slot reused too early is a use-after-free under ASan.
    std::vector<std::string> values;
    for (int i = 0; i < NVRAM_RESULT_RING; i++) {
        values.push_back(std::string(100 * (i + 1), char('a' + i)));
        ASSERT_EQ(0, nvram_set(("k" + std::to_string(i)).c_str(), values.back().c_str()));
    }
    std::vector<const char *> got;
    for (int i = 0; i < NVRAM_RESULT_RING; i++)
        got.push_back(nvram_get(("k" + std::to_string(i)).c_str()));
    for (int i = 0; i < NVRAM_RESULT_RING; i++)
        EXPECT_EQ(values[i], got[i]) << i;

    // A text read before a change keeps the old value; writes and unset keys
    // in between do not use up the ring.
    const char *old = nvram_get("k0");
    ASSERT_EQ(0, nvram_set("k0", std::string(4000, 'z').c_str()));
    EXPECT_EQ(nullptr, nvram_get("missing"));
    for (int i = 1; i < NVRAM_RESULT_RING; i++)
        ASSERT_NE(nullptr, nvram_get("k0"));
    EXPECT_EQ(values[0], old);
}

TEST_F(NvramStoreTest, ChangeByAnotherThreadIsSeenAtOnce)
{
    ASSERT_EQ(0, nvram_set("cur_net_policy", "-1"));
    EXPECT_STREQ("-1", nvram_get("cur_net_policy")); // now cached here
    EXPECT_EQ(nullptr, nvram_get("Wired2Test"));     // cached as unset
    std::thread([] {
        EXPECT_EQ(0, nvram_set("cur_net_policy", "1"));
        EXPECT_EQ(0, nvram_set("Wired2Test", "1"));
    }).join();
    EXPECT_STREQ("1", nvram_get("cur_net_policy"));
    EXPECT_STREQ("1", nvram_get("Wired2Test"));
    std::thread([] { EXPECT_EQ(0, nvram_unset("Wired2Test")); }).join();
    EXPECT_EQ(nullptr, nvram_get("Wired2Test"));
}

TEST_F(NvramStoreTest, WriterKilledAfterItsCommitLeavesNoStaleReads)
{
    ASSERT_EQ(0, nvram_set("wifi_enable", "1"));
    EXPECT_STREQ("1", nvram_get("wifi_enable")); // cached here

    // A writer that dies between its COMMIT and the counter's final step
    // leaves the change in the database and the counter odd; readers that
    // read before its commit must not keep what they read.
    int fd = open((running_ + "-seq").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void *map = mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(MAP_FAILED, map);
    auto *counter = static_cast<uint32_t *>(map);
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(running_.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    __atomic_store_n(counter, *counter + 1, __ATOMIC_SEQ_CST);
    EXPECT_EQ(nullptr, nvram_get("cur_net_policy")); // read while odd
    EXPECT_STREQ("1", nvram_get("wifi_enable"));     // read while odd
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "UPDATE nvram SET value='0' WHERE key='wifi_enable';"
                                      " INSERT INTO nvram VALUES('cur_net_policy', '2'); COMMIT",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);

    EXPECT_STREQ("0", nvram_get("wifi_enable"));
    EXPECT_STREQ("2", nvram_get("cur_net_policy"));
    // The next writer moves the counter on to a new even value.
    ASSERT_EQ(0, nvram_set("wifi_enable", "2"));
    EXPECT_EQ(0u, *counter % 2);
    EXPECT_STREQ("2", nvram_get("wifi_enable"));
    munmap(map, sizeof(uint32_t));
}

TEST_F(NvramStoreTest, CommitSurvivesRebootUncommittedDoesNot)
{
    ASSERT_EQ(0, nvram_set("wifi_ssid", "home"));
    ASSERT_EQ(0, nvram_set("http_port", "80"));
    ASSERT_EQ(0, nvram_commit());
    ASSERT_EQ(0, nvram_set("http_port", "8080"));
    ASSERT_EQ(0, nvram_set("cur_net_policy", "1"));

    reboot();
    EXPECT_EQ((std::map<std::string, std::string>{{"http_port", "80"}, {"wifi_ssid", "home"}}),
              nvram_test_dump());
    // The loaded store is a normal one: it changes and commits again.
    ASSERT_EQ(0, nvram_set("http_port", "81"));
    ASSERT_EQ(0, nvram_commit());
    reboot();
    EXPECT_STREQ("81", nvram_get("http_port"));
}

TEST_F(NvramStoreTest, NoPersistentCopyStartsEmpty)
{
    EXPECT_TRUE(nvram_test_dump().empty());
    // Placing the running directory locks the copy's directory, made if
    // missing; reading never makes a copy.
    EXPECT_EQ(0700, nvram_test_mode(dir_ + "/etc"));
    EXPECT_EQ(-1, nvram_test_mode(persistent_));
}

int count_fds()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d))
        n++;
    if (d)
        closedir(d);
    return n;
}

TEST_F(NvramStoreTest, EndedThreadsCloseTheirConnections)
{
    ASSERT_EQ(0, nvram_set("a", "1"));
    auto threads_read = [](int n) {
        for (int i = 0; i < n; i++)
            std::thread([] { EXPECT_STREQ("1", nvram_get("a")); }).join();
    };
    // SQLite parks a closed connection's descriptor while another connection
    // of the process holds a lock on the file, and reuses it at the next open:
    // one round first, then no growth.
    threads_read(2);
    int before = count_fds();
    threads_read(20);
    EXPECT_EQ(before, count_fds());
}

std::string read_all(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_all(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

TEST_F(NvramStoreTest, StaleCommitLeftoversAreRemoved)
{
    ASSERT_EQ(0, mkdir((dir_ + "/etc").c_str(), 0700));
    write_all(persistent_ + ".new", "half a file");
    ASSERT_EQ(0, nvram_set("a", "1"));
    ASSERT_EQ(0, nvram_commit());
    EXPECT_EQ(-1, nvram_test_mode(persistent_ + ".new"));

    write_all(persistent_ + ".new", "half a file");
    reboot();
    EXPECT_STREQ("1", nvram_get("a"));
    EXPECT_EQ(-1, nvram_test_mode(persistent_ + ".new"));
}

struct ModeCase {
    const char *what;
    mode_t umask_bits;
    // -1: the store makes its directories. A running directory that others
    // can write is not trusted at all (NvramPlantedTest).
    int existing_run_mode, existing_etc_mode;
};

TEST_F(NvramStoreTest, FilesArePrivateWhateverTheUmask)
{
    const ModeCase cases[] = {
        {"umask 0", 0, -1, -1},
        {"umask 022", 022, -1, -1},
        {"dirs made readable, the copy's writable by someone else", 0, 0755, 0777},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.what);
        reboot();
        std::string run_dir = running_.substr(0, running_.rfind('/'));
        std::string etc_dir = dir_ + "/etc";
        nvram_sandbox_remove_tree(etc_dir.c_str());
        if (c.existing_run_mode >= 0) {
            ASSERT_EQ(0, mkdir(run_dir.c_str(), 0700));
            ASSERT_EQ(0, chmod(run_dir.c_str(), c.existing_run_mode));
        }
        if (c.existing_etc_mode >= 0) {
            ASSERT_EQ(0, mkdir(etc_dir.c_str(), 0700));
            ASSERT_EQ(0, chmod(etc_dir.c_str(), c.existing_etc_mode));
        }
        mode_t saved = umask(c.umask_bits);
        EXPECT_EQ(0, nvram_set("wifi_passwd", "secret"));
        EXPECT_EQ(0, nvram_commit());
        umask(saved);
        EXPECT_EQ(0700, nvram_test_mode(run_dir));
        EXPECT_EQ(0700, nvram_test_mode(etc_dir));
        for (const std::string &f :
             {running_, running_ + "-wal", running_ + "-shm", running_ + "-seq", persistent_})
            EXPECT_EQ(0600, nvram_test_mode(f)) << f;
    }
}

// Stores that report what they set aside: the report goes to syslog, so keep
// it off the host's log.
class NvramReportTest : public NvramStoreTest {
protected:
    void SetUp() override
    {
        std::string why;
        if (nvram_sandbox_enter(&why) < 0)
            GTEST_SKIP() << "no private mount namespace: " << why;
        NvramStoreTest::SetUp();
    }
};

// Broken copies: the store must set them aside, say so once, and start empty.
using NvramBrokenCopyTest = NvramReportTest;


std::string valid_copy_with_many_pages(const std::string &persistent)
{
    for (int i = 0; i < 300; i++)
        EXPECT_EQ(0, nvram_set(("key" + std::to_string(i)).c_str(), std::string(200, 'x').c_str()));
    EXPECT_EQ(0, nvram_commit());
    return read_all(persistent);
}

// A sound header and schema, garbage in the middle of the table's pages:
// only the integrity check can tell.
std::string damaged_pages(std::string copy)
{
    copy.replace(copy.size() / 2, 1024, 1024, '\x5a');
    return copy;
}

std::string other_schema_copy(const std::string &dir)
{
    std::string path = dir + "/other.db";
    sqlite3 *db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr,
                                      nullptr, nullptr));
    sqlite3_close(db);
    return read_all(path);
}

std::vector<std::string> broken_files(const std::string &dir)
{
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        if (std::string(e->d_name).rfind("nvram.db.broken-", 0) == 0)
            found.push_back(dir + "/" + e->d_name);
    }
    if (d)
        closedir(d);
    return found;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The descriptor limit caps descriptor numbers: the lowest free number, as
// the limit, leaves none to open.
int lowest_free_fd()
{
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd;
}

// Too few descriptors at the first use after boot, at every point the loader
// can run out: the call fails and the copy stays where it is, intact; once
// descriptors are back, the same boot loads it.
TEST_F(NvramBrokenCopyTest, PassingErrorLeavesTheCopyInPlace)
{
    ASSERT_EQ(0, nvram_set("wifi_ssid", "home"));
    ASSERT_EQ(0, nvram_commit());
    const std::string saved = read_all(persistent_);

    struct rlimit lim;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &lim));
    const int first_free = lowest_free_fd();
    ASSERT_GE(first_free, 0);
    bool loaded = false;
    int failures = 0;
    for (int cap = first_free; cap < first_free + 64 && !loaded; cap++) {
        SCOPED_TRACE("descriptor limit " + std::to_string(cap));
        reboot();
        // A new thread: this one's connection, still open, would count. It
        // starts and ends without the limit: the sanitizers' runtime needs
        // descriptors there.
        std::atomic<int> step{0}; // 1 limited, 2 used, 3 unlimited again
        bool found = false;
        std::string value;
        int err = 0;
        auto wait_for = [&step](int s) {
            while (step != s)
                std::this_thread::yield();
        };
        std::thread first_use([&] {
            wait_for(1);
            errno = 0;
            const char *v = nvram_get("wifi_ssid");
            err = errno;
            found = v != nullptr;
            value = v ? v : "";
            step = 2;
            wait_for(3);
        });
        struct rlimit tight = lim;
        tight.rlim_cur = cap;
        int limited = setrlimit(RLIMIT_NOFILE, &tight);
        step = 1;
        wait_for(2);
        int restored = setrlimit(RLIMIT_NOFILE, &lim);
        step = 3;
        first_use.join();
        ASSERT_EQ(0, limited);
        ASSERT_EQ(0, restored);

        if (found) {
            EXPECT_EQ("home", value);
            loaded = true;
        } else {
            failures++;
            EXPECT_EQ(EMFILE, err);
            EXPECT_STREQ("home", nvram_get("wifi_ssid")) << "retry in the same boot";
        }
        ASSERT_TRUE(broken_files(dir_ + "/etc").empty()) << "copy set aside";
        ASSERT_TRUE(saved == read_all(persistent_)) << "copy changed";
    }
    EXPECT_TRUE(loaded);
    EXPECT_GT(failures, 4) << "the loader needs more descriptors than that";
}

TEST_F(NvramBrokenCopyTest, BrokenCopyIsSetAsideAndStoreStartsEmpty)
{
    std::string valid = valid_copy_with_many_pages(persistent_);
    ASSERT_GT(valid.size(), 16384u);
    const struct {
        const char *what;
        std::string content;
    } cases[] = {
        {"garbage", std::string(3000, '\x5a')},
        {"empty file", ""},
        {"cut short", valid.substr(0, valid.size() / 2)},
        {"pages overwritten", damaged_pages(valid)},
        {"another database", other_schema_copy(dir_)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &f : broken_files(dir_ + "/etc"))
            unlink(f.c_str());
        write_all(persistent_, c.content);
        reboot();

        testing::internal::CaptureStderr();
        EXPECT_EQ(nullptr, nvram_get("key1"));
        EXPECT_TRUE(nvram_test_dump().empty());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(1u, count_of(err, "is broken")) << err;

        std::vector<std::string> aside = broken_files(dir_ + "/etc");
        ASSERT_EQ(1u, aside.size());
        EXPECT_EQ(c.content, read_all(aside[0]));
        EXPECT_EQ(-1, nvram_test_mode(persistent_));

        ASSERT_EQ(0, nvram_set("after", "1"));
        ASSERT_EQ(0, nvram_commit());
        reboot();
        EXPECT_STREQ("1", nvram_get("after"));
    }
}

// Copies broken one after the other (two boots in the same second) are all
// kept: a later one never takes an earlier one's name.
TEST_F(NvramBrokenCopyTest, EveryBrokenCopyIsKept)
{
    ASSERT_EQ(0, nvram_set("wifi_ssid", "home"));
    ASSERT_EQ(0, nvram_commit());
    const std::string contents[] = {std::string(600, 'a'), std::string(600, 'b'),
                                    std::string(600, 'c')};
    for (const std::string &content : contents) {
        write_all(persistent_, content);
        reboot();
        testing::internal::CaptureStderr();
        EXPECT_EQ(nullptr, nvram_get("key1"));
        testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> kept;
    for (const std::string &f : broken_files(dir_ + "/etc"))
        kept.push_back(read_all(f));
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(3u, kept.size());
    for (size_t i = 0; i < 3; i++)
        EXPECT_TRUE(kept[i] == contents[i]) << "copy " << i << " lost";
}

// Something planted where the running store's directory goes, before the
// first use: another user's directory or a link, holding a valid store. The
// store moves it aside untouched and works in a fresh private directory: the
// passphrase never lands in the planted store, and the store is not disabled.
using NvramPlantedTest = NvramReportTest;

void make_store(const std::string &path, const char *key)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    std::string sql = std::string("CREATE TABLE nvram(key TEXT PRIMARY KEY NOT NULL,"
                                  " value TEXT NOT NULL) WITHOUT ROWID;"
                                  " INSERT INTO nvram VALUES('") +
                      key + "', '1')";
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

std::vector<std::string> entries_starting(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        if (std::string(e->d_name).rfind(prefix, 0) == 0)
            found.push_back(dir + "/" + e->d_name);
    }
    if (d)
        closedir(d);
    return found;
}

TEST_F(NvramPlantedTest, PlantedRunningDirectoryIsSetAside)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a directory to another user";
    const std::string elsewhere = dir_ + "/elsewhere";
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
    make_store(elsewhere + "/nvram.db", "planted");
    const std::string planted_store = read_all(elsewhere + "/nvram.db");

    enum Kind { DIR_OF, LINK_TO_DIR, LINK_TO_NOTHING, PLAIN_FILE };
    const struct {
        const char *what;
        Kind kind;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"directory of another user", DIR_OF, 65534, 0700},
        {"directory of ours others can write", DIR_OF, 0, 0777},
        {"directory of ours its group can write", DIR_OF, 0, 0770},
        {"symlink to a directory with a store", LINK_TO_DIR, 0, 0},
        {"dangling symlink", LINK_TO_NOTHING, 0, 0},
        {"file", PLAIN_FILE, 65534, 0666},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "run-planted" + std::to_string(n++);
        const std::string at = dir_ + "/" + name;
        const std::string store_in = c.kind == DIR_OF ? at + "/nvram.db" : elsewhere + "/nvram.db";
        switch (c.kind) {
        case DIR_OF:
            ASSERT_EQ(0, mkdir(at.c_str(), 0700));
            make_store(at + "/nvram.db", "planted");
            ASSERT_EQ(0, chown(at.c_str(), c.owner, c.owner));
            ASSERT_EQ(0, chmod(at.c_str(), c.mode));
            break;
        case LINK_TO_DIR:
            ASSERT_EQ(0, symlink(elsewhere.c_str(), at.c_str()));
            break;
        case LINK_TO_NOTHING:
            ASSERT_EQ(0, symlink((dir_ + "/victim").c_str(), at.c_str()));
            break;
        case PLAIN_FILE:
            write_all(at, "x");
            ASSERT_EQ(0, chown(at.c_str(), c.owner, c.owner));
            break;
        }
        const std::string before = read_all(store_in);
        ASSERT_EQ(0, nvram_store_paths((at + "/nvram.db").c_str(), persistent_.c_str()));

        testing::internal::CaptureStderr();
        errno = 0;
        EXPECT_EQ(nullptr, nvram_get("planted"));
        EXPECT_EQ(ENOENT, errno);
        EXPECT_EQ(0, nvram_set("wifi_passwd", "secret"));
        EXPECT_STREQ("secret", nvram_get("wifi_passwd"));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(1u, count_of(err, "set aside as " + at + ".untrusted-")) << err;

        struct stat st;
        ASSERT_EQ(0, lstat(at.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0700u, st.st_mode & 07777);
        const std::vector<std::string> aside = entries_starting(dir_, name + ".untrusted-");
        ASSERT_EQ(1u, aside.size());
        const std::string moved = c.kind == DIR_OF ? aside[0] + "/nvram.db" : store_in;
        EXPECT_TRUE(before == read_all(moved)) << "planted store changed";
        EXPECT_EQ(-1, nvram_test_mode(dir_ + "/victim"));
    }
    EXPECT_TRUE(planted_store == read_all(elsewhere + "/nvram.db"));
}

// State shared with the planting user's process.
struct PlantBoard {
    std::atomic<int> round;    // the name planted at: run<round>
    std::atomic<int> planted;  // plants that took, in this round
    std::atomic<bool> stop;
};

double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// As uid 65534: plants a directory, a symlink or a file at the round's name
// as fast as it can, again as soon as the store moves it; bounded in count
// and time.
[[noreturn]] void plant_loop(const std::string &shared, PlantBoard *b)
{
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setgroups(0, nullptr) < 0 || setresgid(65534, 65534, 65534) < 0 ||
        setresuid(65534, 65534, 65534) < 0)
        _exit(3);
    const double deadline = now_seconds() + 120;
    for (long n = 0; !b->stop && n < 50000000; n++) {
        if (n % 4096 == 0 && now_seconds() > deadline)
            _exit(4);
        const std::string at = shared + "/run" + std::to_string(b->round.load());
        int made = -1;
        switch (n % 16 / 5) {
        case 0:
            made = mkdir(at.c_str(), 0777);
            break;
        case 1:
            made = symlink("/nonexistent/nvram", at.c_str());
            break;
        case 2: {
            int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            made = fd < 0 ? -1 : close(fd);
            break;
        }
        default:
            // Now and then what is still ours goes again: the name is
            // sometimes free when the store looks.
            (void)(rmdir(at.c_str()) == 0 || unlink(at.c_str()) == 0);
            break;
        }
        if (made == 0)
            b->planted++;
    }
    _exit(0);
}

// Another user re-creates the running directory's name in a loop while the
// store's first use runs, here and in a second process at the same moment:
// every first use succeeds, both share one store in a directory of ours, and
// at most one thing is set aside per first use.
TEST_F(NvramPlantedTest, PlantingAgainAndAgainNeverDefeatsTheFirstUse)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant as another user";
    ASSERT_EQ(0, nvram_set("kept", "1"));
    ASSERT_EQ(0, nvram_commit());
    // A sticky place every user can create names in, like /tmp.
    const std::string shared = dir_ + "/shared";
    ASSERT_EQ(0, chmod(dir_.c_str(), 0711));
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));

    void *mem = mmap(nullptr, sizeof(PlantBoard), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mem);
    PlantBoard *b = new (mem) PlantBoard{};
    pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0)
        plant_loop(shared, b);

    testing::internal::CaptureStderr();
    for (int round = 0; round < 25; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string at = shared + "/run" + std::to_string(round);
        b->planted = 0;
        b->round = round;
        // Start only once the user is busy at this round's name.
        const double deadline = now_seconds() + 30;
        while (b->planted < 3 && now_seconds() < deadline)
            sched_yield();
        ASSERT_GE(b->planted.load(), 3) << "the planting user never got going";

        ASSERT_EQ(0, nvram_store_paths((at + "/nvram.db").c_str(), persistent_.c_str()));
        const std::string mine = "round" + std::to_string(round);
        pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            const char *v = nvram_get("kept");
            _exit(v && std::string(v) == "1" && nvram_set("other", mine.c_str()) == 0 ? 0 : 1);
        }
        errno = 0;
        const char *kept = nvram_get("kept");
        EXPECT_STREQ("1", kept) << strerror(errno);
        EXPECT_EQ(0, nvram_set("wifi_passwd", "secret")) << strerror(errno);
        int status = -1;
        ASSERT_EQ(other, waitpid(other, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed";
        // One store for both: what the other process wrote is seen here.
        EXPECT_STREQ(mine.c_str(), nvram_get("other"));

        struct stat st;
        ASSERT_EQ(0, lstat(at.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0700u, st.st_mode & 07777);
        EXPECT_LE(entries_starting(shared, "run" + std::to_string(round) + ".").size(), 1u)
            << "set aside more than once";
    }
    b->stop = true;
    int status = -1;
    ASSERT_EQ(planter, waitpid(planter, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planter status " << status;
    (void)testing::internal::GetCapturedStderr();
    // Nothing of root's went into what the user planted.
    for (const std::string &aside : entries_starting(shared, "run")) {
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0 && st.st_uid != 0) {
            EXPECT_EQ(-1, nvram_test_mode(aside + "/nvram.db")) << aside;
        }
    }
    munmap(mem, sizeof(PlantBoard));
}

} // namespace
