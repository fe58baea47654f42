// Link probes, the file wait and the DHCP client signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include "dhcp_client.h"
#include "link_probe.h"
#include "net_fixture.h"

namespace {

// Adds nothing to NetTest. The name groups these tests, and gtest builds a new object for each
// one, so settings, files and interfaces set up in one test do not reach the next.
class LinkProbe : public NetTest {};

// The lines of /proc/500/status the wait reads, among others as the kernel
// writes them.
std::string proc_status(unsigned long long task_pending, unsigned long long shared_pending) {
    char text[256];
    // Both masks are 16 hex digits in which signal n is bit n - 1. SigPnd holds what is pending
    // for the thread, ShdPnd what is pending for the whole process, and a release can wait in
    // either.
    snprintf(text, sizeof text,
             "Name:\tudhcpc\nState:\tS (sleeping)\nSigQ:\t1/96352\nSigPnd:\t%016llx\n"
             "ShdPnd:\t%016llx\nSigBlk:\t0000000000000000\n",
             task_pending, shared_pending);
    return text;
}

// The state letter is the field after the name in parentheses; what follows it is filler in the
// kernel's layout.
std::string proc_stat(char state) {
    return std::string("500 (udhcpc) ") + state + " 1 500 500 0 -1 4194560 93 0 0 0 0 0\n";
}

// dhcp_renew sends SIGUSR2 (release) and then SIGUSR1 (renew) to udhcpc. The second must not
// arrive before the first is handled, so the wait between them watches /proc, and each case plays
// one course of the process there.
TEST_F(LinkProbe, RenewWaitsUntilTheReleaseIsTakenAtMost100Ms) {
    // Signal numbers start at 1 and mask bits at 0: with SIGUSR2 as 12 the bit is 11, which prints
    // as 0000000000000800.
    const unsigned long long usr2 = 1ull << (SIGUSR2 - 1);
    const unsigned long long usr1 = 1ull << (SIGUSR1 - 1);
    // What /proc/500 shows from a moment on; a null status: the process is gone.
    struct Step {
        long long at_ms;
        const char *status;
        char state;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        int polls;         // "sleep 1" lines
        unsigned rest_ms;  // a last, longer sleep (0: none)
    };
    // The steps keep bare pointers into these strings, so they must live as long as the case
    // table.
    const std::string usr2_shared = proc_status(0, usr2), usr2_task = proc_status(usr2, 0),
                      none = proc_status(0, 0), others = proc_status(usr1, 1ull << (SIGTERM - 1));
    // The release counts as taken once SIGUSR2 is in neither set and the state is S, looked at
    // every 1 ms. In the third case it is pending at 0 and 1, the handler runs at 2 and 3, and the
    // process sleeps at 4: four pauses. Where /proc gives no usable answer the remaining time is
    // slept in one go, so a process gone after 7 ms leaves 100 - 7 = 93.
    const Case cases[] = {
        {"taken before the first look", {{0, none.c_str(), 'S'}}, 0, 0},
        {"other signals pending", {{0, others.c_str(), 'S'}}, 0, 0},
        {"pending, handler running, asleep again",
         {{0, usr2_shared.c_str(), 'S'}, {2, none.c_str(), 'R'}, {4, none.c_str(), 'S'}}, 4, 0},
        {"pending for the thread", {{0, usr2_task.c_str(), 'S'}, {3, none.c_str(), 'S'}}, 3, 0},
        {"asleep but still pending, all along", {{0, usr2_shared.c_str(), 'S'}}, 100, 0},
        {"taken but never asleep", {{0, none.c_str(), 'R'}}, 100, 0},
        {"in the disk wait, then asleep", {{0, none.c_str(), 'D'}, {60, none.c_str(), 'S'}}, 60, 0},
        {"no /proc entry", {}, 0, 100},
        {"gone after 7 ms", {{0, usr2_shared.c_str(), 'S'}, {7, nullptr, 0}}, 7, 93},
        {"status not readable as pending sets", {{0, "Name:\tudhcpc\n", 'S'}}, 0, 100},
        {"stat unreadable", {{0, none.c_str(), 0}}, 0, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake.now_ms = 1000;
        fake.clear();
        for (const Step &st : c.steps) {
            // Captures the step by value because the fake may run it later, in the middle of a
            // pause. Both files are erased first, so a null status or a zero state leaves that
            // file missing.
            auto show = [this, st] {
                fake.files.erase("/proc/500/status");
                fake.files.erase("/proc/500/stat");
                if (st.status) fake.files["/proc/500/status"] = st.status;
                if (st.state) fake.files["/proc/500/stat"] = proc_stat(st.state);
            };
            // A step at 0 is applied directly so that it is in place before the first look, which
            // comes before any pause.
            if (st.at_ms == 0)
                show();
            else
                fake.at(1000 + st.at_ms, show);
        }
        dhcp_renew(500);
        // The whole transcript is compared, so an extra signal or pause fails the case as much as
        // a missing one.
        Lines want{"kill 500 SIGUSR2"};
        for (int i = 0; i < c.polls; i++) want.push_back("sleep 1");
        if (c.rest_ms) want.push_back("sleep " + std::to_string(c.rest_ms));
        want.push_back("kill 500 SIGUSR1");
        EXPECT_EQ(want, fake.take());
        // However the process behaves, the renew is held back by 100 ms at most.
        EXPECT_LE(fake.now_ms - 1000, 100);
        fake.now_ms = 2000;
        fake.sleep_ms(0);  // events left over fire here, before the next case
        // Erased after the leftover events have run, since one of those could put the files back.
        // The case without a /proc entry relies on finding none.
        fake.files.erase("/proc/500/status");
        fake.files.erase("/proc/500/stat");
    }
}

TEST_F(LinkProbe, CheckLinkUpFollowsIffRunning) {
    net.add("eth0");
    EXPECT_EQ(1, checkLinkUp("eth0"));
    // Administratively up without carrier.
    net.set_carrier("eth0", false);
    EXPECT_EQ(0, checkLinkUp("eth0"));
    // Checks that the socket opened for the query was closed again, on the interface's up and down
    // answers alike.
    EXPECT_EQ(0, net.sockets_open);
    EXPECT_TRUE(fake.take({"syslog"}).empty());
}

// An unknown interface reads as link down, the same 0 as a missing carrier. Only the messages tell
// them apart, and they appear only with the gate open.
TEST_F(LinkProbe, CheckLinkUpErrorsAreGatedMessages) {
    EXPECT_EQ(0, checkLinkUp("eth9"));
    EXPECT_TRUE(fake.take({"syslog"}).empty());
    gate_on();
    EXPECT_EQ(0, checkLinkUp("eth9"));
    Lines log = fake.take({"syslog"});
    ASSERT_EQ(2u, log.size());
    // Only the start and the end of the message are compared, so whatever stands between the file
    // name and the text is left open.
    EXPECT_EQ(0u, log[0].find("syslog: link_probe.cpp:")) << log[0];
    EXPECT_NE(std::string::npos, log[0].find(" IOCTL error!\n"));
    EXPECT_EQ("syslog: Maybe ethernet inferface eth9 is not valid!", log[1]);
    EXPECT_EQ(0, net.sockets_open);

    // Without a socket there is one message instead of two, because no interface query was tried.
    // That eth0 was never added makes no difference here.
    net.fail_socket = true;
    EXPECT_EQ(0, checkLinkUp("eth0"));
    log = fake.take({"syslog"});
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find(" Open socket error!\n"));
}

// Result buffers for one GetNetPara call. They start zeroed, so a field that still reads as empty
// afterwards was not filled. The memset over the whole object is valid because it holds nothing
// but character arrays.
struct Para {
    char addr[kNetParaLen];
    char mask[kNetParaLen];
    char gw[kNetParaLen];
    unsigned char mac[kNetParaLen];
    Para() {
        memset(this, 0, sizeof *this);
    }
    int get(const char *ifname) { return GetNetPara(addr, mask, gw, mac, ifname); }
};

TEST_F(LinkProbe, GetNetParaReadsAddressNetmaskGatewayMac) {
    net.add("eth0", "10.0.1.23", "255.255.255.0");
    net.add("wlan0", "10.1.2.77", "255.255.0.0");
    routes({subnet_route("eth0", "10.0.1.0"), default_route("eth0", "10.0.1.1")});
    Para p;
    EXPECT_EQ(1, p.get("wlan0"));
    EXPECT_STREQ("10.1.2.77", p.addr);
    EXPECT_STREQ("255.255.0.0", p.mask);
    // The gateway is the table's first default route, whatever its interface.
    EXPECT_STREQ("10.0.1.1", p.gw);
    EXPECT_EQ(0x02, p.mac[0]);
    // FakeIface's own default ends in 1; the 2 belongs to wlan0 as the second interface added, so
    // the MAC is not eth0's.
    EXPECT_EQ(2, p.mac[5]);
    EXPECT_EQ(0, net.sockets_open);
    EXPECT_TRUE(fake.take({"err", "out"}).empty());
}

TEST_F(LinkProbe, GetNetParaWithoutAddressOrBuffers) {
    net.add("eth0");  // up, no IPv4 address: not in the list
    net.add("wlan0", "10.0.2.100");
    Para p;
    // A marker in place of the zeroes, to tell a buffer left alone from one that was cleared.
    strcpy(p.addr, "keep");
    EXPECT_EQ(0, p.get("eth0"));
    EXPECT_STREQ("keep", p.addr);
    EXPECT_STREQ("", p.mask);

    // A null buffer is turned down before a socket is opened, which the unchanged count of
    // openings shows; the return value alone would not.
    int opened = net.sockets_opened;
    EXPECT_EQ(0, GetNetPara(p.addr, nullptr, p.gw, p.mac, "wlan0"));
    EXPECT_EQ(0, GetNetPara(p.addr, p.mask, p.gw, nullptr, "wlan0"));
    EXPECT_EQ(opened, net.sockets_opened);
}

// The address list has room for 24 entries. The veths take indexes 0 to 23, so eth0, added last,
// is cut off and not found although it has an address.
TEST_F(LinkProbe, GetNetParaSeesAtMost24EntriesWalkingFromTheLast) {
    for (int i = 0; i < 24; i++) net.add("veth" + std::to_string(i), "10.9.0." + std::to_string(i + 1));
    net.add("eth0", "10.0.1.23");  // the 25th addressed interface
    Para p;
    gate_on();
    EXPECT_EQ(0, p.get("eth0"));
    Lines log = fake.take({"syslog"});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("syslog: netswitch GetNetPara interface num is intrface=24\n", log[0]);
    EXPECT_EQ("syslog: netswitch GetNetPara buf[23].ifr_name:veth23\n", log[1]);
    EXPECT_EQ("syslog: netswitch GetNetPara buf[0].ifr_name:veth0\n", log[24]);
    EXPECT_EQ(
        "syslog: netswitch getNetPara:eth0\n ip_addr=\n ip_mask=\n ip_gateway=\n "
        "MAC=00:00:00:00:00:00\n retn=0 \n",
        log[25]);

    // Within the first 24 it is found.
    net.ifaces.erase(net.ifaces.begin());
    // With veth0 removed, 23 veths precede eth0, which now takes index 23, the last one that fits.
    EXPECT_EQ(1, p.get("eth0"));
}

TEST_F(LinkProbe, GetNetParaReportsFailuresAsTheToolsDo) {
    // The flags lack IFF_UP, which gives the DOWN line. Neither state makes the call fail: it
    // still returns 1, and the lines go to standard output without the gate.
    net.add("eth0", "10.0.1.23").flags = IFF_RUNNING | IFF_PROMISC;  // promiscuous and down
    Para p;
    EXPECT_EQ(1, p.get("eth0"));
    EXPECT_EQ((Lines{"out: the interface is PROMISC\n", "out: the interface status is DOWN\n"}),
              fake.take({"out", "err"}));

    // A failing netmask query costs only that field. The address is still delivered and the result
    // stays 1, while a failing interface list or socket, below, gives 0.
    net.fail.insert({"eth0", SIOCGIFNETMASK});
    Para q;
    EXPECT_EQ(1, q.get("eth0"));
    EXPECT_STREQ("10.0.1.23", q.addr);
    EXPECT_STREQ("", q.mask);
    Lines err = fake.take({"err"});
    ASSERT_EQ(1u, err.size());
    EXPECT_EQ("err: cpm: ioctl device eth0: Input/output error\n", err[0]);

    net.fail_ifconf = true;
    EXPECT_EQ(0, q.get("eth0"));
    EXPECT_EQ("err: cpm: ioctl: Bad address\n", fake.take({"err"}).at(0));
    net.fail_socket = true;
    EXPECT_EQ(0, q.get("eth0"));
    EXPECT_EQ("err: cpm: socket: Too many open files\n", fake.take({"err"}).at(0));
    EXPECT_EQ(0, net.sockets_open);
}

// A readable table without a default route gives 0 and clears the buffer, hence the junk in it
// beforehand. An unreadable table gives -1, so callers can tell the two apart.
TEST_F(LinkProbe, GetDefaultGw) {
    char gw[kNetParaLen] = "junk";
    routes({subnet_route("eth0", "10.0.1.0")});
    EXPECT_EQ(0, get_default_gw(gw));
    EXPECT_STREQ("", gw);
    fake.files.erase("/proc/net/route");
    EXPECT_EQ(-1, get_default_gw(gw));
}

// Looks for the file, pausing 5 s between looks, and gives up after five pauses: 5 x 5000 = 25000
// ms.
TEST_F(LinkProbe, WaitFileExist) {
    EXPECT_EQ(0, wait_file_exist("/tmp/x/resolv.conf"));
    EXPECT_EQ(25000, fake.now_ms);
    EXPECT_EQ((Lines{"sleep 5000", "sleep 5000", "sleep 5000", "sleep 5000", "sleep 5000"}),
              fake.take({"sleep"}));

    gate_on();
    fake.now_ms = 0;
    // The file appears between two looks: those at 0, 5000 and 10000 miss it and the one at 15000
    // finds it.
    fake.at(12000, [&] { fake.files["/tmp/eth0/resolv.conf"] = "nameserver 10.0.1.1\n"; });
    EXPECT_EQ(1, wait_file_exist("/tmp/eth0/resolv.conf"));
    EXPECT_EQ(15000, fake.now_ms);  // after the third pause
    EXPECT_TRUE(fake.take({"syslog"}).empty());

    // A file already in place is found by the first look, without a pause.
    EXPECT_EQ(1, wait_file_exist("/tmp/eth0/resolv.conf"));
    EXPECT_TRUE(fake.take({"sleep"}).empty());
    EXPECT_EQ(0, wait_file_exist("/tmp/none"));
    EXPECT_EQ((Lines{"syslog: netswitch checkPriority /tmp/none not exits\n"}), fake.take({"syslog"}));
}

TEST_F(LinkProbe, ReleaseWifiAndWiredLeases) {
    fake.add_process(300, {"udhcpc", "-i", "wlan0"});
    fake.add_process(301, {"udhcpc", "-i", "eth0"});
    struct Case {
        const char *name;
        void (*fn)();
        const char *key;
        const char *value;  // null = unset
        Lines expect;
    };
    // An unset type means DHCP for Wi-Fi but static for the wired side, so the two null rows
    // expect opposite results. Both clients run throughout, so a swapped interface would show as
    // the wrong pid.
    const Case cases[] = {
        {"Wi-Fi DHCP by default", ReleaseWifiDhcp, "wifi_connect_type", nullptr, {"kill 300 SIGUSR2"}},
        {"Wi-Fi access point", ReleaseWifiDhcp, "wifi_connect_type", "2", {}},
        {"Wi-Fi static", ReleaseWifiDhcp, "wifi_connect_type", "0", {}},
        {"wired static by default", ReleaseNetDhcp, "wired_connect_type", nullptr, {}},
        {"wired DHCP", ReleaseNetDhcp, "wired_connect_type", "1", {"kill 301 SIGUSR2"}},
        {"wired 2 is not DHCP here", ReleaseNetDhcp, "wired_connect_type", "2", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Erased first so that a row with a null value really runs with the key unset, not with
        // the previous row's value.
        fake.settings.erase(c.key);
        if (c.value) fake.settings[c.key] = c.value;
        c.fn();
        EXPECT_EQ(c.expect, fake.take({"kill"}));
    }
    // No client: nothing signalled.
    fake.remove_process(300);
    fake.settings.erase("wifi_connect_type");
    ReleaseWifiDhcp();
    EXPECT_TRUE(fake.take({"kill"}).empty());
}

// The client is looked up by command line and by pid file, and a signal goes out only if both give
// the same pid. A stale pid file may name a process that has nothing to do with DHCP.
TEST_F(LinkProbe, CellularClientIsSignalledOnlyWhenLookupAndPidFileAgree) {
    gate_on();
    // No client at all.
    Release4GDhcp();
    EXPECT_EQ((Lines{"syslog: Release4GDhcp qure udhcpc -i usb0 -p /tmp/run/udhcpc.pid\n"}), fake.take());
    reset4GDhcp();
    EXPECT_EQ((Lines{"syslog: reset4GDhcp qure udhcpc -i usb0 -p /tmp/run/udhcpc.pid\n",
                     "syslog: netswitch udhcpc -i wan0 -p /tmp/run/udhcpc.pid not start\n"}),
              fake.take());

    fake.add_process(400, {"udhcpc", "-i", "usb0", "-p", "/tmp/run/udhcpc.pid"});
    // Pid file names another process.
    fake.files["/tmp/run/udhcpc.pid"] = "399\n";
    Release4GDhcp();
    // effects() leaves the transcript in place, so the take() that follows can still read its last
    // line.
    EXPECT_TRUE(fake.effects({"kill"}).empty());
    EXPECT_EQ("syslog: netswitch Release4GDhcp done \n", fake.take().back());
    reset4GDhcp();
    EXPECT_TRUE(fake.effects({"kill"}).empty());
    EXPECT_EQ("syslog: netswitch reset4GDhcp error \n", fake.take().back());

    fake.files["/tmp/run/udhcpc.pid"] = "400\n";
    Release4GDhcp();
    EXPECT_EQ((Lines{"syslog: Release4GDhcp qure udhcpc -i usb0 -p /tmp/run/udhcpc.pid\n",
                     "syslog: netswitch Release4GDhcp get_udhcpc_pid pid=400 \n",
                     "syslog: netswitch Release4GDhcp ps pid=400 \n",
                     "syslog: netswitch Release4GDhcp kill 400 \n", "kill 400 SIGUSR2"}),
              fake.take());
    reset4GDhcp();
    // Release, a pause, then renew. The 100 ms matches the full wait dhcp_renew falls back to when
    // the process has no readable status.
    EXPECT_EQ((Lines{"syslog: netswitch reset4GDhcp SIGUSR1 400 \n", "kill 400 SIGUSR2", "sleep 100",
                     "kill 400 SIGUSR1"}),
              Lines(fake.log.end() - 4, fake.log.end()));
    fake.clear();

    // The pattern follows "module_interface" when it is a plain name only.
    fake.settings["module_interface"] = "usb0;reboot";
    Release4GDhcp();
    // The rejected name falls back to usb0, whose client is process 400, so the signal still goes
    // there.
    EXPECT_EQ("kill 400 SIGUSR2", fake.take().back());
    // A plain name is used as given. Process 400 was started for usb0 and no longer matches, so
    // nothing follows the query line.
    fake.settings["module_interface"] = "wwan0";
    Release4GDhcp();
    EXPECT_EQ((Lines{"syslog: Release4GDhcp qure udhcpc -i wwan0 -p /tmp/run/udhcpc.pid\n"}), fake.take());
}

}  // namespace
