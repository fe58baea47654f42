// Process lookup against a fake /proc.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "os_fake.h"
#include "proc_lookup.h"

namespace {

// One row of the matching table. cmdline is a std::string so that NUL bytes inside it survive, and
// match says if the lookup should report the pid or 0.
struct Case {
    const char *name;
    std::string cmdline;  // raw bytes of /proc/<pid>/cmdline
    const char *pattern;
    bool match;
};

// Each test builds its own process table in the fake and then calls the lookup functions, which
// take no file system argument. Directory order is the order in which a test adds its processes.
class GetPidFake : public ::testing::Test {
protected:
    OsFake fake;
    // Each scan starts with entries that are not numbers, so the lookup has to step over them
    // before it reaches a process.
    void SetUp() override { fake.dirs["/proc"] = {".", "..", "self", "sys", "net"}; }
    // A root process of our pid namespace with these raw command-line bytes.
    void add_raw(int pid, const std::string &cmdline) {
        fake.add_process(pid, {});
        // The command line is replaced after the process is added, so a test can use bytes that no
        // argument vector gives, such as a line without a closing NUL.
        fake.files["/proc/" + std::to_string(pid) + "/cmdline"] = cmdline;
    }
};

// Pins how raw bytes become searchable text. In a line of more than 3 bytes a NUL turns into a
// space unless it is one of the last two bytes, and the search ends at the first NUL left over.
TEST_F(GetPidFake, CommandLineMatchingRules) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs; a plain literal would be cut at the first one. In "a\0b\0" the
    // NUL at index 1 is before the last two bytes and becomes a space, giving "a b". In "ab\0\0x"
    // index 2 becomes a space but index 3 stays NUL, so the x behind it is not found. An empty
    // line matches nothing, not even the empty pattern.
    const Case cases[] = {
        {"arguments joined by spaces", "udhcpc\0-i\0wlan0\0"s, "udhcpc -i wlan0", true},
        {"substring of a longer line", "/sbin/udhcpc\0-i\0wlan0\0-f\0"s, "udhcpc -i wlan0", true},
        {"no such text", "udhcpc\0-i\0eth0\0"s, "udhcpc -i wlan0", false},
        {"case matters", "Hostapd\0"s, "hostapd", false},
        {"3 bytes: no joining, first argument only", "ab\0"s, "ab", true},
        {"2 bytes", "a\0"s, "a", true},
        {"3 bytes: a NUL among them stays", "\0ab"s, "ab", false},
        {"two one-letter arguments are 4 bytes and joined", "a\0b\0"s, "a b", true},
        {"the last two bytes are never joined", "abc\0d\0"s, "abc d", true},
        {"text after a NUL in the last two bytes is not searched", "ab\0\0x"s, "x", false},
        {"empty command line (kernel thread)", ""s, "", false},
    };
    int pid = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the process of the previous row from the listing, so an earlier command line
        // cannot answer for this one.
        fake.dirs["/proc"] = {".", ".."};
        add_raw(pid, c.cmdline);
        int list[4] = {7, 7, 7, 7};
        EXPECT_EQ(0, get_pid(c.pattern, list));
        EXPECT_EQ(c.match ? pid : 0, list[0]);
        // After a miss just list[0] is written, so list[1] is a terminator worth checking only
        // after a match.
        if (c.match) {
            EXPECT_EQ(0, list[1]);
        }
        // The check of one known process reads it by the same rules.
        EXPECT_EQ(c.match, pid_cmdline_contains(pid, c.pattern));
        // A new pid per row keeps a stale result from passing. The 11 rows use 100 to 110, so
        // after the loop pid is 111, which was not added.
        pid++;
    }
    // Gone, or no process at all.
    EXPECT_FALSE(pid_cmdline_contains(pid, "udhcpc"));
    EXPECT_FALSE(pid_cmdline_contains(0, ""));
    // Pid 100 still has its udhcpc command line here, so the refusal comes from the null pattern
    // and not from an absent process.
    EXPECT_FALSE(pid_cmdline_contains(100, nullptr));
}

TEST_F(GetPidFake, OnlyTheFirst128BytesAreSearched) {
    std::string head(125, 'x');
    // The NUL sits at index 125, the last place where it is still joined when 128 bytes are read,
    // since 126 and 127 are the last two. The searched text is therefore 125 x, a space and "ne",
    // which is why "x ne" matches.
    std::string line = head + std::string(1, '\0') + "needle" + std::string(1, '\0');
    add_raw(42, line);
    int list[2];
    get_pid("needle", list);
    EXPECT_EQ(0, list[0]);  // "needle" starts at byte 126; only "ne" is read
    get_pid("x ne", list);
    EXPECT_EQ(42, list[0]);
}

TEST_F(GetPidFake, FirstMatchInDirectoryOrderWins) {
    using namespace std::string_literals;
    // The higher pid is listed first on purpose: a lookup that sorted by number, or kept the last
    // match, would answer 20.
    add_raw(300, "hostapd\0/etc/a.conf\0"s);
    add_raw(20, "hostapd\0/etc/b.conf\0"s);
    int list[4] = {9, 9, 9, 9};
    EXPECT_EQ(0, get_pid("hostapd", list));
    EXPECT_EQ(300, list[0]);
    EXPECT_EQ(0, list[1]);
    EXPECT_EQ(9, list[2]);  // stops after the terminating 0
}

// A command line that cannot be read must not end the scan. Pids 77 and 78 both fail that way, and
// the search still goes on to 79.
TEST_F(GetPidFake, SkipsNonProcessEntriesAndVanishedProcesses) {
    using namespace std::string_literals;
    fake.dirs["/proc"].push_back("77");  // listed, but gone before its cmdline is read
    add_raw(78, "wpa_supplicant\0-i\0wlan0\0"s);
    fake.unreadable.insert("/proc/78/cmdline");
    add_raw(79, "wpa_supplicant\0-Dnl80211\0"s);
    EXPECT_EQ(79, get_pid_first("wpa_supplicant"));
}

// Null arguments give -1 with the list untouched and nothing logged, unlike an unreadable /proc,
// which also gives -1 but sets list[0] to 0.
TEST_F(GetPidFake, NullArgumentsLeaveTheListAlone) {
    int list[2] = {5, 5};
    EXPECT_EQ(-1, get_pid(nullptr, list));
    EXPECT_EQ(-1, get_pid("x", nullptr));
    EXPECT_EQ(5, list[0]);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(GetPidFake, UnreadableProcPerProgram) {
    fake.dirs.erase("/proc");
    int list[2] = {5, 5};
    EXPECT_EQ(-1, get_pid("x", list));
    EXPECT_EQ(0, list[0]);
    // take() hands over the log and empties it, so each expectation below sees just the lines of
    // the calls made since the previous one.
    EXPECT_EQ(std::vector<std::string>{"out: wlanmgr cannot open /proc"}, fake.take());

    // wlanmgr: the message sits behind the gate, the trace lines do not.
    EXPECT_EQ(-1, get_pid("x", list, kGetPidWlanmgr));
    EXPECT_EQ(std::vector<std::string>{"syslog: get_pid pidName:x"}, fake.take());
    // With this setting on, the wlanmgr variant prints the message too. No foundpid line follows
    // in either case, because the scan did not take place.
    fake.settings["print_log_en"] = "1";
    get_pid("x", list, kGetPidWlanmgr);
    EXPECT_EQ((std::vector<std::string>{"syslog: get_pid pidName:x", "out: wlanmgr cannot open /proc"}),
              fake.take());
}

// get_pids must agree with a separate get_pid_first per pattern, although it goes through /proc
// once. Several processes fit the same pattern here, so a scan that let later matches overwrite
// earlier ones would show up.
TEST_F(GetPidFake, OneScanForSeveralPatternsGivesWhatEachLookupWould) {
    using namespace std::string_literals;
    add_raw(300, "/tmp/apps/cmdrelay\0"s);
    add_raw(20, "sh\0/tmp/apps/linksel\0"s);
    add_raw(21, "/tmp/apps/linksel\0"s);
    add_raw(22, "vi\0cmdrelay.txt\0"s);
    fake.dirs["/proc"].push_back("23");  // gone before its cmdline is read
    add_raw(24, "x\0"s);
    // "linksel" fits 20 and 21, and 20 is listed first. "cmdrelay" fits 300 and 22, and 300 is
    // listed first. "x" is already found in the "cmdrelay.txt" of 22, before the process 24 that
    // is named x.
    const char *const patterns[] = {"linksel", "cmdrelay", "absent", nullptr, "", "x"};
    const int n = sizeof patterns / sizeof patterns[0];
    int found[n];
    EXPECT_EQ(0, get_pids(patterns, n, found));
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        // A null pattern takes a slot of its own and yields 0, so the results stay aligned with
        // the patterns behind it.
        EXPECT_EQ(patterns[i] ? get_pid_first(patterns[i]) : 0, found[i]);
    }
    EXPECT_EQ(20, found[0]);
    EXPECT_EQ(300, found[1]);
    EXPECT_TRUE(fake.log.empty());

    // /proc unreadable: all 0, the message once per pattern as get_pid gives it.
    fake.dirs.erase("/proc");
    const char *const two[] = {"a", "b"};
    // Starting from 7 shows that the zeros are written by the failing call and are not left over.
    int got[2] = {7, 7};
    EXPECT_EQ(-1, get_pids(two, 2, got));
    EXPECT_EQ(0, got[0]);
    EXPECT_EQ(0, got[1]);
    EXPECT_EQ(std::vector<std::string>(2, "out: wlanmgr cannot open /proc"), fake.take());
    EXPECT_EQ(-1, get_pids(nullptr, 2, got));
}

// The pattern is traced before the result, and the result line appears for a miss as well, with 0
// as the pid.
TEST_F(GetPidFake, WlanmgrTracesPatternAndResult) {
    using namespace std::string_literals;
    add_raw(55, "hostapd\0/etc/bsd_hostapd.conf\0"s);
    int list[2];
    get_pid("hostapd", list, kGetPidWlanmgr);
    EXPECT_EQ((std::vector<std::string>{"syslog: get_pid pidName:hostapd", "syslog: get_pid foundpid:55"}),
              fake.take());
    get_pid("nothing", list, kGetPidWlanmgr);
    EXPECT_EQ((std::vector<std::string>{"syslog: get_pid pidName:nothing", "syslog: get_pid foundpid:0"}),
              fake.take());
    get_pid("hostapd", list);  // linkmgr and appwatch say nothing
    EXPECT_TRUE(fake.take().empty());
}

TEST(ProcStatusUids, UidLineForms) {
    using namespace std::string_literals;
    // The two uids are compared just where rc is 0. The rows guard against text that could pass
    // for root: 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits, so it has
    // to fail as a number.
    const struct {
        const char *name;
        std::string text;
        int rc;
        uid_t real, effective;
    } cases[] = {
        {"root", "Name:\tudhcpc\nUmask:\t0022\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n"s, 0, 0, 0},
        {"a user", "Name:\tsleep\nUid:\t65534\t65534\t65534\t65534\n"s, 0, 65534, 65534},
        {"setuid root program run by a user", "Uid:\t1000\t0\t0\t0\n"s, 0, 1000, 0},
        {"root that dropped to a user", "Uid:\t0\t1000\t1000\t1000\n"s, 0, 0, 1000},
        {"the largest uid", "Uid:\t4294967295\t4294967295\t0\t0\n"s, 0, 4294967295u, 4294967295u},
        {"no fields after the effective uid", "Uid:\t0\t7"s, 0, 0, 7},
        {"blanks instead of tabs", "Uid: 5 6 7 8\n"s, 0, 5, 6},
        // A process names itself: the kernel escapes a line end in Name, but
        // the parser must not take a "Uid:" that does not start a line anyway.
        {"Uid: inside the name", "Name:\tx Uid:\t0\t0\nUid:\t1000\t1000\t1000\t1000\n"s, 0, 1000, 1000},
        {"first Uid: line counts", "Uid:\t33\t33\t33\t33\nUid:\t0\t0\t0\t0\n"s, 0, 33, 33},
        {"no Uid: line", "Name:\tx\nGid:\t0\t0\t0\t0\n"s, -1, 0, 0},
        {"empty", ""s, -1, 0, 0},
        {"only the real uid", "Uid:\t0\n"s, -1, 0, 0},
        {"cut after the real uid", "Uid:\t0"s, -1, 0, 0},
        {"not a number", "Uid:\troot\troot\n"s, -1, 0, 0},
        {"a sign", "Uid:\t-1\t0\n"s, -1, 0, 0},
        {"beyond 32 bits is no 0", "Uid:\t4294967296\t4294967296\n"s, -1, 0, 0},
        {"many digits", "Uid:\t00000000000000000000000000000001\t0\n"s, 0, 1, 0},
        {"letters after a number", "Uid:\t0x\t0\n"s, -1, 0, 0},
        {"effective uid followed by junk", "Uid:\t0\t0x\n"s, -1, 0, 0},
        {"uid: in lower case", "uid:\t0\t0\t0\t0\n"s, -1, 0, 0},
        {"NUL inside the line", "Uid:\t0\0\t0\n"s, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from 77, so a row that expects 0 cannot pass unless the parser really stores the
        // value.
        uid_t r = 77, e = 77;
        EXPECT_EQ(c.rc, proc_status_uids(c.text.data(), c.text.size(), &r, &e));
        if (c.rc == 0) {
            EXPECT_EQ(c.real, r);
            EXPECT_EQ(c.effective, e);
        }
    }
    // The length bounds the search: nothing past it is read.
    const char text[] = "Uid:\t0\t0\n";
    uid_t r, e;
    // Six bytes are "Uid:" with a tab and the first 0, so the effective uid lies outside the
    // length although the memory behind it holds a valid one.
    EXPECT_EQ(-1, proc_status_uids(text, 6, &r, &e));
    EXPECT_EQ(-1, proc_status_uids(nullptr, 0, &r, &e));
}

// Counts reads of status files: who was looked at for the owner.
struct OsFakeStatusReads : OsFake {
    std::vector<std::string> status_reads;
    // The path is noted before the read is passed on, so reads that fail are recorded as well.
    int read_file(const char *path, std::string *out, size_t max) override {
        if (strstr(path, "/status")) status_reads.push_back(path);
        return OsFake::read_file(path, out, max);
    }
};

// Namespace link text for processes that must count as foreign; it has to differ from what the
// fake gives for /proc/self/ns/pid.
constexpr const char *kOtherNs = "pid:[4026532999]";

TEST(GetPidOwner, OnlyRootProcessesOfOurPidNamespaceCount) {
    OsFakeStatusReads fake;
    fake.dirs["/proc"] = {".", "..", "self"};
    // Before the real client in directory order: a user's look-alike, a
    // root client of another pid namespace (a peer's), a process whose
    // owner can no longer be read, a setuid program a user runs, and a root
    // program that dropped to a user.
    fake.add_process(20, {"sleep", "udhcpc -i eth0 -f"}, 65534);
    fake.add_process(21, {"udhcpc", "-i", "eth0"}, 0, kOtherNs);
    fake.add_process(22, {"udhcpc", "-i", "eth0"});
    fake.unreadable.insert("/proc/22/status");
    fake.add_process(23, {"udhcpc", "-i", "eth0"});
    fake.files["/proc/23/status"] = "Name:\tudhcpc\nUid:\t1000\t0\t0\t0\n";
    fake.add_process(24, {"udhcpc", "-i", "eth0"});
    fake.files["/proc/24/status"] = "Name:\tudhcpc\nUid:\t0\t1000\t1000\t1000\n";
    fake.add_process(25, {"udhcpc", "-i", "eth0"});
    // Only this process's link is unreadable while our own can be read, so its namespace is
    // unknown and it is not counted.
    fake.unreadable.insert("/proc/25/ns/pid");
    // These are pids 100 to 119, the only ones here whose path starts with "/proc/1", which lets
    // the check on status_reads pick them out.
    for (int i = 0; i < 20; i++) fake.add_process(100 + i, {"/usr/bin/other"}, 0);
    fake.add_process(300, {"udhcpc", "-i", "eth0", "-f"});
    fake.add_process(301, {"udhcpc", "-i", "eth0", "-f"}, 65534);

    int list[4] = {9, 9, 9, 9};
    EXPECT_EQ(0, get_pid("udhcpc -i eth0", list));
    EXPECT_EQ(300, list[0]);
    EXPECT_EQ(0, list[1]);
    // The owner is looked at only for processes that matched.
    for (const std::string &p : fake.status_reads) EXPECT_EQ(std::string::npos, p.find("/proc/1")) << p;

    // This scan has to follow the check on status_reads: "other" matches pid 100, so its owner is
    // now looked at too.
    const char *const patterns[] = {"udhcpc -i eth0", "sleep", "other"};
    int found[3];
    EXPECT_EQ(0, get_pids(patterns, 3, found));
    EXPECT_EQ(300, found[0]);
    EXPECT_EQ(0, found[1]);
    EXPECT_EQ(100, found[2]);

    // All of these have udhcpc in their command line, so each refusal comes from the owner or the
    // namespace and not from the text.
    for (int pid : {20, 21, 22, 23, 24, 25, 301}) EXPECT_FALSE(pid_cmdline_contains(pid, "udhcpc")) << pid;
    EXPECT_TRUE(pid_cmdline_contains(300, "udhcpc"));
    EXPECT_FALSE(proc_is_own_root(0));
    EXPECT_FALSE(proc_is_own_root(-1));
    EXPECT_FALSE(proc_is_own_root(999));  // no such process
}

TEST(GetPidOwner, WithoutPidNamespacesOnlyTheUidCounts) {
    OsFake fake;
    fake.dirs["/proc"] = {".", ".."};
    fake.add_process(20, {"hostapd", "/etc/bsd_hostapd.conf"}, 65534);
    fake.add_process(21, {"hostapd", "/etc/bsd_hostapd.conf"}, 0, "");
    // With neither link present there is nothing to compare, and uid 0 alone is enough. If just
    // this one were absent, the process would be refused like pid 25 in the test above.
    fake.link_targets.erase("/proc/21/ns/pid");
    // A kernel without pid namespaces has no such links, ours included.
    fake.link_targets.erase("/proc/self/ns/pid");
    EXPECT_EQ(21, get_pid_first("hostapd"));
    EXPECT_TRUE(proc_is_own_root(21));
    EXPECT_FALSE(proc_is_own_root(20));
}

// The trace must report the result after the ownership check: the command line of pid 20 matches,
// yet foundpid is 0.
TEST(GetPidOwner, WlanmgrTracesOnlyWhatItCounts) {
    OsFake fake;
    fake.dirs["/proc"] = {".", ".."};
    fake.add_process(20, {"hostapd", "/etc/bsd_hostapd.conf"}, 0, kOtherNs);
    int list[2];
    get_pid("hostapd", list, kGetPidWlanmgr);
    EXPECT_EQ((std::vector<std::string>{"syslog: get_pid pidName:hostapd", "syslog: get_pid foundpid:0"}),
              fake.take());
}

TEST(GetUdhcpcPid, PidFileForms) {
    OsFake fake;
    // Has to run before the loop, which creates the file. An absent file gives 0, the same answer
    // as one without a number.
    EXPECT_EQ(0, get_udhcpc_pid());  // no file
    const struct {
        const char *content;
        int pid;
    } cases[] = {{"1234\n", 1234}, {"987", 987}, {"text\n", 0}, {"", 0}, {"  42", 42}};
    // Each row replaces the whole file. Leading blanks and an absent line end are accepted, and
    // text without digits gives 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        fake.files["/tmp/run/udhcpc.pid"] = c.content;
        EXPECT_EQ(c.pid, get_udhcpc_pid());
    }
}

}  // namespace
