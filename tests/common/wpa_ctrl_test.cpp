// The control socket client against a real datagram server in a directory of
// the test's own: replies, events, absent and silent servers, and the places
// it must not trust.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fd.h"
#include "wpa_ctrl.h"

namespace {

// Holds a private directory tree and a one-request server. A test binds the socket, starts the
// thread with its replies and then asks. The thread writes request, from and fromlen, so a test
// reads them only after joining it.
struct WpaCtrl : ::testing::Test {
    std::string top;  // the directory above, as /tmp/run is
    std::string dir;
    std::string sock;
    UniqueFd server;
    // What the server saw of the one request it reads.
    std::string request;
    struct sockaddr_un from = {};
    socklen_t fromlen = 0;
    std::thread thread;

    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal pointer.
        char templ[] = "/tmp/wpa_ctrl_test.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        top = templ;
        dir = top + "/wpa_supplicant";
        ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
        sock = dir + "/wlan0";
    }
    void TearDown() override {
        // The thread uses members of the fixture and must end before they go; destroying a
        // joinable std::thread would also terminate the program. The join returns only once a
        // request has arrived, as recvfrom has no timeout.
        if (thread.joinable()) thread.join();
        unlink(sock.c_str());
        rmdir(dir.c_str());
        rmdir(top.c_str());
    }
    void bind_server() {
        server.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
        // bind creates the socket file and fails if the name exists, so a test that binds again
        // must unlink it first. Binding happens before the thread starts, so an early request
        // waits in the socket's queue.
        ASSERT_EQ(0, bind(server.get(), reinterpret_cast<struct sockaddr *>(&a), sizeof a));
    }
    // Reads one request, then sends each datagram back to its sender.
    void serve(std::vector<std::string> replies) {
        bind_server();
        start(replies);
    }
    void start(std::vector<std::string> replies) {
        thread = std::thread([this, replies] {
            char buf[512];
            // recvfrom reads this as the buffer size and overwrites it with the address length, so
            // it is set anew for each run.
            fromlen = sizeof from;
            ssize_t n = recvfrom(server.get(), buf, sizeof buf, 0,
                                 reinterpret_cast<struct sockaddr *>(&from), &fromlen);
            if (n < 0) return;
            // A datagram carries no terminating NUL, so the text is taken by its length.
            request.assign(buf, static_cast<size_t>(n));
            for (const auto &r : replies)
                sendto(server.get(), r.data(), r.size(), 0, reinterpret_cast<struct sockaddr *>(&from),
                       fromlen);
        });
    }
    int ask(std::string *reply, int *why, unsigned wait_ms = kWpaCtrlWaitMs) {
        return wpa_ctrl_request(dir.c_str(), "wlan0", "STATUS", reply, wait_ms, why);
    }
};

TEST_F(WpaCtrl, ReplyComesBackToAnAbstractAddress) {
    const char status[] = "bssid=02:00:00:00:02:01\nssid=Bluecrest-test\nwpa_state=COMPLETED\n";
    serve({status});
    std::string reply;
    int why = -1;
    ASSERT_EQ(0, ask(&reply, &why));
    EXPECT_EQ(0, why);
    EXPECT_EQ(status, reply);
    // Without the join, reading request and from below would race with the server thread.
    thread.join();
    EXPECT_EQ("STATUS", request);
    // Autobound in the abstract namespace: no file of ours anywhere.
    ASSERT_GT(fromlen, sizeof(sa_family_t));
    // A socket without an address would leave this zeroed byte as it is, so the length check
    // before it is what shows that an abstract name was really received.
    EXPECT_EQ('\0', from.sun_path[0]);
}

// Each string goes out as a datagram of its own, so the client has to receive three times for one
// request and return only the last.
TEST_F(WpaCtrl, EventsBeforeTheReplyAreSkipped) {
    serve({"<3>CTRL-EVENT-SCAN-STARTED ", "<2>CTRL-EVENT-SCAN-RESULTS ", "wpa_state=SCANNING\n"});
    std::string reply;
    int why;
    ASSERT_EQ(0, ask(&reply, &why));
    EXPECT_EQ("wpa_state=SCANNING\n", reply);
}

TEST_F(WpaCtrl, SilentServerTimesOut) {
    serve({"<3>CTRL-EVENT-SCAN-STARTED "});
    // The old text shows that a failed request clears the reply, and the single event shows that
    // an event does not count as an answer.
    std::string reply = "old";
    int why = 0;
    EXPECT_EQ(-1, ask(&reply, &why, 200));
    EXPECT_EQ(ETIMEDOUT, why);
    EXPECT_EQ("", reply);
}

TEST_F(WpaCtrl, NotReachable) {
    std::string reply;
    int why = 0;
    // No socket at all, and no directory.
    EXPECT_EQ(-1, ask(&reply, &why));
    EXPECT_EQ(ENOENT, why);
    EXPECT_EQ(-1, wpa_ctrl_request("/nonexistent/wpa", "wlan0", "STATUS", &reply, 100, &why));
    EXPECT_EQ(ENOENT, why);
    // A stale socket file of a supplicant that is gone.
    bind_server();
    // Closing the descriptor leaves the socket file in place, so the path exists but nobody
    // listens: ECONNREFUSED instead of ENOENT.
    server.reset();
    EXPECT_EQ(-1, ask(&reply, &why));
    EXPECT_EQ(ECONNREFUSED, why);
}

// A server another user could have placed or swapped is never asked.
TEST_F(WpaCtrl, TrustsOnlyRootsSocketInRootsDirectory) {
    // plant changes one thing in an otherwise accepted tree, and want_why is the errno expected
    // for it, with 0 for acceptance. The chown calls need the test to run as root.
    const struct {
        const char *name;
        std::function<void(WpaCtrl &)> plant;
        int want_why;
    } cases[] = {
        {"root's 0700 directory", [](WpaCtrl &) {}, 0},
        {"the supplicant's own 0770, group root", [](WpaCtrl &t) { chmod(t.dir.c_str(), 0770); }, 0},
        {"directory writable by others", [](WpaCtrl &t) { chmod(t.dir.c_str(), 0777); }, EPERM},
        {"sticky directory writable by others", [](WpaCtrl &t) { chmod(t.dir.c_str(), 01777); },
         EPERM},
        {"group-writable, another group",
         [](WpaCtrl &t) {
             chmod(t.dir.c_str(), 0770);
             ASSERT_EQ(0, chown(t.dir.c_str(), 0, 65534));
         },
         EPERM},
        {"another user's directory", [](WpaCtrl &t) { ASSERT_EQ(0, chown(t.dir.c_str(), 65534, 0)); },
         EPERM},
        {"another user's socket", [](WpaCtrl &t) { ASSERT_EQ(0, chown(t.sock.c_str(), 65534, 0)); },
         EPERM},
        // The directory above: its writer could swap the directory itself.
        {"directory above writable by others", [](WpaCtrl &t) { chmod(t.top.c_str(), 01777); },
         EPERM},
        {"another user's directory above",
         [](WpaCtrl &t) { ASSERT_EQ(0, chown(t.top.c_str(), 65534, 65534)); }, EPERM},
        {"the directory above is a link",
         [](WpaCtrl &t) {
             ASSERT_EQ(0, rename(t.top.c_str(), (t.top + ".real").c_str()));
             ASSERT_EQ(0, symlink((t.top + ".real").c_str(), t.top.c_str()));
         },
         EPERM},
        {"a link to the socket",
         [](WpaCtrl &t) {
             ASSERT_EQ(0, rename(t.sock.c_str(), (t.dir + "/real").c_str()));
             ASSERT_EQ(0, symlink((t.dir + "/real").c_str(), t.sock.c_str()));
         },
         EPERM},
        {"a file in its place",
         [](WpaCtrl &t) {
             unlink(t.sock.c_str());
             UniqueFd f(open(t.sock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
         },
         EPERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The socket has to exist before plant runs, since several rows change its owner, move it
        // or put something else in its place.
        bind_server();
        c.plant(*this);
        // A refusal says what was refused (for the caller's log line).
        const char *reason = nullptr;
        // The check itself returns the negative errno, while the request returns -1 and hands the
        // errno over in why.
        EXPECT_EQ(-c.want_why, wpa_ctrl_trust(dir.c_str(), sock.c_str(), &reason));
        ASSERT_NE(nullptr, reason);
        // The reason is set in both outcomes: an empty string on acceptance, text on refusal.
        EXPECT_EQ(c.want_why != 0, *reason != '\0') << reason;
        // Only a trusted server is asked; an untrusted one is never read.
        if (!c.want_why) start({"wpa_state=COMPLETED\n"});
        std::string reply;
        int why = -1;
        int rc = ask(&reply, &why);
        EXPECT_EQ(c.want_why, why);
        EXPECT_EQ(c.want_why ? -1 : 0, rc);
        // Refused rows start no thread, because it would wait forever for a request. In the others
        // it must be joined before the next round assigns a new thread to the same member.
        if (thread.joinable()) thread.join();
        struct stat st;
        // lstat looks at the link itself, where stat would follow it. The link goes first because
        // a directory cannot be renamed onto it.
        if (lstat(top.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            unlink(top.c_str());
            ASSERT_EQ(0, rename((top + ".real").c_str(), top.c_str()));
        }
        unlink((dir + "/real").c_str());
        // The next round's bind would fail with the name still present. The line above concerns
        // just the row that moved the socket to "real" and does nothing after the others.
        unlink(sock.c_str());
        chmod(dir.c_str(), 0700);
        ASSERT_EQ(0, chown(dir.c_str(), 0, 0));
        // Owner and mode go back to the accepted state on both levels; otherwise the next row
        // could be refused for the change made by this one.
        chmod(top.c_str(), 0700);
        ASSERT_EQ(0, chown(top.c_str(), 0, 0));
    }
}

// An event starts with '<', at least one digit and '>'. Nothing has to follow, so "<2>" counts,
// while "<>x" has no digit and "<3" no closing angle.
TEST(WpaCtrlEvent, OnlyANumberInAnglesBeforeTheText) {
    const struct {
        const char *text;
        bool event;
    } cases[] = {
        {"<3>CTRL-EVENT-CONNECTED", true},
        {"<12>x", true},
        {"<2>", true},
        {"wpa_state=COMPLETED\n", false},
        {"<>x", false},
        {"<3", false},
        {"<a>x", false},
        {"", false},
        {"FAIL\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.event, wpa_ctrl_is_event(c.text, strlen(c.text))) << c.text;
}

}  // namespace
