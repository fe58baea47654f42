// dhcpwatch's one check.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dhcp_watch.h"
#include "os_fake.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;
using namespace std::string_view_literals;

// The transcript joins arguments with spaces, so this line reads the same whether the tool was run
// through pipe_read() or pipe_read_argv().
const char kNvramGet[] = "pipe: /tmp/apps/nvram get lte_interface";
// "spawn:" stands for wait=false. A client started with wait=true would be logged as "exec:" and
// fail the comparison.
const char kStart[] = "spawn: udhcpc -i usb0 -p /tmp/run/udhcpc.pid";

class DhcpWatch : public ::testing::Test {
protected:
    OsFake fake;
    void SetUp() override {
        fake.dirs["/proc"] = {".", ".."};
        fake.add_process(1, {"/sbin/init"});
        // The last scripted reply repeats, so this one entry answers each run of a looping test.
        fake.pipes["/tmp/apps/nvram get lte_interface"] = {{"usb0\n", 0}};
    }
};

TEST_F(DhcpWatch, PidFileAndProcessTable) {
    struct Case {
        const char *name;
        const char *pid_file;  // null: no pid file
        int process;           // pid of a running process, 0 for none
        const char *argv0;
        Lines want;
        uid_t uid = 0;
        const char *pid_ns = OsFake::kFakePidNs;
    };
    // An empty want means the check ended at the pid: lte_interface was not even read. In the
    // other rows the setting is read first and the client started after it.
    const Case cases[] = {
        {"client running", "1234\n", 1234, "udhcpc", {}},
        {"client exited", "1234\n", 0, nullptr, {kNvramGet, kStart}},
        {"pid reused by another program: counts as running", "1234\n", 1234, "sleep", {}},
        // Never the client, whatever its command line says: it is gone.
        {"pid of a user's process", "1234\n", 1234, "udhcpc", {kNvramGet, kStart}, 65534},
        {"pid of another pid namespace's root process", "1234\n", 1234, "udhcpc", {kNvramGet, kStart},
         0, "pid:[4026532999]"},
        {"no pid file", nullptr, 0, nullptr, {kNvramGet, kStart}},
        {"pid file without a number", "none\n", 0, nullptr, {kNvramGet, kStart}},
        {"empty pid file", "", 0, nullptr, {kNvramGet, kStart}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        // The fake lives for the whole test, so the pid file and process 1234 of the previous case
        // must go before this case sets up its own.
        fake.files.erase("/tmp/run/udhcpc.pid");
        fake.remove_process(1234);
        if (c.pid_file) fake.files["/tmp/run/udhcpc.pid"] = c.pid_file;
        if (c.process) fake.add_process(c.process, {c.argv0, "-i", "usb0"}, c.uid, c.pid_ns);
        // The result is 0 whether or not a client is started, so the effects carry the outcome.
        EXPECT_EQ(0, dhcpwatch_run());
        EXPECT_EQ(c.want, fake.effects());
    }
}

// No pid file is set up here, so each run gets as far as reading the setting.
TEST_F(DhcpWatch, OnlyAPlainInterfaceNameIsStarted) {
    struct Case {
        const char *name;
        // The tool's output and wait status (a view: GCC 12 at -O3 misreads a
        // table of strings in aggregates as maybe uninitialised).
        std::string_view output;
        // 1 << 8 is the wait status of a tool that exited with code 1; -1 means it did not start.
        // Both end in kUnread, while an empty value with status 0 is kBadName.
        int status;
        Lines want;
    };
    const char kBadName[] =
        "out: dhcpwatch lte_interface is not a plain interface name, udhcpc not started\n";
    const char kUnread[] = "out: dhcpwatch cannot read lte_interface, udhcpc not started\n";
    // Line ends after the name are dropped, but one with text behind it refuses the value. The
    // long name has 16 characters, one more than a Linux interface name can hold.
    const Case cases[] = {
        {"plain name", "wwan0\n", 0, {kNvramGet, "spawn: udhcpc -i wwan0 -p /tmp/run/udhcpc.pid"}},
        {"no line end", "usb0", 0, {kNvramGet, kStart}},
        {"line ends after the value", "usb0\n\n", 0, {kNvramGet, kStart}},
        {"a value of several lines", "usb0\nppp0\n", 0, {kNvramGet, kBadName}},
        {"second line an option", "usb0\n-s/tmp/evil.sh\n", 0, {kNvramGet, kBadName}},
        {"udhcpc option smuggled in", "usb0 -s /tmp/evil.sh\n", 0, {kNvramGet, kBadName}},
        {"command substitution", "$(reboot)\n", 0, {kNvramGet, kBadName}},
        {"shell separator", "usb0;reboot\n", 0, {kNvramGet, kBadName}},
        {"carriage return", "usb0\r\n", 0, {kNvramGet, kBadName}},
        {"NUL inside", "usb0\0-s/tmp/x\n"sv, 0, {kNvramGet, kBadName}},
        {"longer than an interface name", "abcdefghijklmnop\n", 0, {kNvramGet, kBadName}},
        {"empty value", "\n", 0, {kNvramGet, kBadName}},
        {"key unset: the tool prints nothing", "", 1 << 8, {kNvramGet, kUnread}},
        {"tool cannot be started", "", -1, {kNvramGet, kUnread}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        // Building the string from the view keeps its length. Through a C string the NUL case
        // would shrink to "usb0" and look like a plain name.
        fake.pipes["/tmp/apps/nvram get lte_interface"] = {PipeReply{std::string(c.output), c.status}};
        EXPECT_EQ(0, dhcpwatch_run());
        EXPECT_EQ(c.want, fake.effects());
    }
}

}  // namespace
