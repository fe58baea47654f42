// The device-info service against the recording fakes: queries, sets with
// their change tests, commit, reboot flag and network restart, the sender rule.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "devinfo.h"
#include "devinfo_io_fake.h"
#include "os_fake.h"
#include "tasks.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the device-info service one pass at a time: a test fills the fake store, queues a
// datagram, calls DealRequestByWeb and compares the reply bytes and the ordered transcript of
// settings writes, commands and printed lines. Record builds a full request from readable values,
// and text_at and le32_at read a reply back by the same offsets. Both fakes write to one
// transcript, which take or fake.clear empties between steps. The settings outlive that clearing,
// so a case can prepare the store first and clear afterwards.
struct Record {
    int32_t type = DEVICE_SET;
    std::string name = "BC_IPC";
    std::string dns = "8.8.8.8";
    std::string netmask = "255.255.255.0";
    std::string gw = "192.168.1.1";
    int32_t port = 80;
    std::string mac = "50:22:33:55:66:77";

    // Lays the values out at the record's fixed offsets; bytes 4 to 19 stay zero. The copies are
    // not bounded by field width, so a value must fit: a name of 50 bytes fills 20 to 69 and
    // leaves no NUL, and a longer one would run into the DNS field at 70.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> r(kDevInfoMsgSize, 0);
        // Low byte first, whatever the host's byte order. The unsigned cast keeps the shift well
        // defined for negative values. The port below goes the same way: 8080 is 0x1f90 and
        // becomes 90 1f 00 00.
        for (int i = 0; i < 4; i++) r[i] = static_cast<uint8_t>(static_cast<uint32_t>(type) >> (8 * i));
        memcpy(&r[20], name.data(), name.size());
        memcpy(&r[70], dns.data(), dns.size());
        memcpy(&r[86], netmask.data(), netmask.size());
        memcpy(&r[102], gw.data(), gw.size());
        for (int i = 0; i < 4; i++) r[118 + i] = static_cast<uint8_t>(static_cast<uint32_t>(port) >> (8 * i));
        memcpy(&r[122], mac.data(), mac.size());
        return r;
    }
};

// Stops at the field's width when there is no NUL, so a field that is full to its last byte does
// not run on into its neighbour.
std::string text_at(const std::vector<uint8_t> &rec, size_t off, size_t width) {
    const char *p = reinterpret_cast<const char *>(rec.data() + off);
    return std::string(p, strnlen(p, width));
}

// The top byte is made unsigned before its shift, because a value of 0x80 or more would otherwise
// move into the sign bit of an int. The last cast turns ff ff ff ff back into -1.
int32_t le32_at(const std::vector<uint8_t> &rec, size_t off) {
    return static_cast<int32_t>(rec[off] | rec[off + 1] << 8 | rec[off + 2] << 16 |
                                static_cast<uint32_t>(rec[off + 3]) << 24);
}

// The reply to a set that was done: the type word 45, then zeros. A refused set, or one whose
// commit failed, differs only in byte 4, which is 1.
const std::vector<uint8_t> kSetReply = {45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class DevInfo : public ::testing::Test {
protected:
    // Must stay declared before io, which is built from it and keeps a reference to it.
    OsFake fake;
    DevinfoIoFake io{fake};
    const int fd = 5;

    // The store as a previous set left it: both DNS keys alike.
    void store_defaults_explicitly() {
        // Assigning replaces the whole map, so keys left by an earlier case, such as the reboot
        // flag, are gone. The values equal Record's defaults: a Record sent unedited changes
        // nothing, and a case needs to edit just the value it is about.
        fake.settings = {{"DevName", "BC_IPC"},          {"wan_static_gw", "192.168.1.1"},
                         {"wan_static_netmask", "255.255.255.0"}, {"pri_dns", "8.8.8.8"},
                         {"wire_pri_dns", "8.8.8.8"},    {"http_port", "80"},
                         {"wired_mac", "50:22:33:55:66:77"}};
    }
    // Queues one datagram and runs one pass. With an earlier datagram still queued, the pass would
    // not be about this one.
    void deal(const std::vector<uint8_t> &dgram, const char *from = "127.0.0.1") {
        io.push(dgram, from, 40000);
        DealRequestByWeb(fd);
    }
    // The transcript with each written line on its own ("out: LINE\n"): the
    // service writes the lines of a request together.
    Lines lines(const Lines &log) const {
        Lines all;
        for (const std::string &l : log) {
            if (l.rfind("out: ", 0) != 0) {
                all.push_back(l);
                continue;
            }
            // Skips the five characters of "out: ", which is put back on each piece: "out: a\nb\n"
            // becomes "out: a\n" and "out: b\n". A last piece without a line end is kept as it
            // stands, and an entry with no text after the prefix yields nothing.
            size_t pos = 5;
            while (pos < l.size()) {
                size_t nl = l.find('\n', pos);
                size_t end = nl == std::string::npos ? l.size() : nl + 1;
                all.push_back("out: " + l.substr(pos, end - pos));
                pos = end;
            }
        }
        return all;
    }
    // Returns the split transcript and empties it, so the next check sees only what happened
    // since.
    Lines take() {
        Lines all = lines(fake.log);
        fake.clear();
        return all;
    }
    // Picks the lines that start with one of the prefixes, in transcript order, and leaves the
    // transcript as it is. Tests use it to leave out lines they are not about, so a narrow prefix
    // can hide an unexpected effect.
    Lines effects(std::initializer_list<const char *> prefixes) const {
        Lines picked;
        for (const std::string &l : lines(fake.log))
            for (const char *p : prefixes)
                if (l.rfind(p, 0) == 0) {
                    picked.push_back(l);
                    // A line that matches two prefixes is still taken once.
                    break;
                }
        return picked;
    }
};

// One byte is enough: the rest of the record reads as zero, so the type word is 44. The store is
// empty here, so the texts and port in the reply are the service's own defaults. The printed
// request is "," because that is character 44.
TEST_F(DevInfo, QueryWithOnlyTheTypeWordGetsTheFreshStoreDefaults) {
    deal({44});
    ASSERT_EQ(1u, io.sent.size());
    const std::vector<uint8_t> &r = io.sent[0].data;
    ASSERT_EQ(kDevInfoMsgSize, r.size());
    EXPECT_EQ("127.0.0.1:40000", io.sent[0].to);
    EXPECT_EQ(44, le32_at(r, 0));
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(r.begin() + 4, r.begin() + 20));
    EXPECT_EQ("BC_IPC", text_at(r, 20, 50));
    EXPECT_EQ("8.8.8.8", text_at(r, 70, 16));
    EXPECT_EQ("255.255.255.0", text_at(r, 86, 16));
    EXPECT_EQ("192.168.1.1", text_at(r, 102, 16));
    EXPECT_EQ(80, le32_at(r, 118));
    EXPECT_EQ("50:22:33:55:66:77", text_at(r, 122, 40));
    EXPECT_EQ((Lines{"out: DealRequestByWeb receive request=,\n", "out: WebCmdDeal type DEVICE_QRY\n",
                     "out: GetDeviceInfo DEV_NAME:BC_IPC,port:80,mac:50:22:33:55:66:77\n",
                     "out: GetDeviceInfo WAN_STATIC_GW:192.168.1.1,WAN_STATIC_NETMASK:255.255.255.0,"
                     "dns:8.8.8.8\n",
                     "udp send 162 to 127.0.0.1:40000"}),
              take());
}

TEST_F(DevInfo, QueryReplyEchoesTheHeaderAndReportsPriDns) {
    fake.settings = {{"pri_dns", "1.1.1.1"}, {"wire_pri_dns", "9.9.9.9"}, {"http_port", "8080x"},
                     {"DevName", "front-door"}};
    Record q;
    q.type = DEVICE_QRY;
    q.name = std::string(20, 'X');
    std::vector<uint8_t> b = q.bytes();
    // Distinct values, 0xa4 to 0xb3, so a shifted or partly copied header would show.
    for (int i = 4; i < 20; i++) b[i] = static_cast<uint8_t>(0xa0 + i);
    deal(b);
    ASSERT_EQ(1u, io.sent.size());
    const std::vector<uint8_t> &r = io.sent[0].data;
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.begin() + 20),
              std::vector<uint8_t>(r.begin() + 4, r.begin() + 20));
    EXPECT_EQ("front-door", text_at(r, 20, 50));
    // The two DNS keys differ here, which shows that a query reads "pri_dns", although the change
    // test of a set compares "wire_pri_dns".
    EXPECT_EQ("1.1.1.1", text_at(r, 70, 16));
    EXPECT_EQ(8080, le32_at(r, 118));  // atoi rule
    // The bytes after a shorter text keep what the request held there.
    EXPECT_EQ('\0', r[20 + 10]);
    // "front-door" is 10 long: it takes bytes 20 to 29, its NUL is byte 30, and byte 31 still
    // holds one of the request's 20 X characters.
    EXPECT_EQ('X', r[20 + 11]);
}

// A text keeps at most its field's width less one byte for the NUL: 70 becomes 49, 50 becomes 39,
// and the 16 characters of "192.168.100.1000" lose their last digit. The number is not limited, so
// -1 comes back as -1.
TEST_F(DevInfo, StoredValuesLongerThanTheirFieldsAreCut) {
    fake.settings = {{"DevName", std::string(70, 'n')},
                     {"wan_static_gw", "192.168.100.1000"},
                     {"wired_mac", std::string(50, 'm')},
                     {"http_port", "-1"}};
    deal({44});
    ASSERT_EQ(1u, io.sent.size());
    const std::vector<uint8_t> &r = io.sent[0].data;
    EXPECT_EQ(std::string(49, 'n'), text_at(r, 20, 50));
    EXPECT_EQ("192.168.100.100", text_at(r, 102, 16));
    EXPECT_EQ(std::string(39, 'm'), text_at(r, 122, 40));
    EXPECT_EQ(-1, le32_at(r, 118));
}

struct SetCase {
    const char *name;
    Record req;
    std::vector<std::pair<std::string, std::string>> store_changes;  // applied after the defaults
    Lines checks;  // the change-test lines, in order
    // In the table, commit goes with a change of whatever key, reboot_flag with a change of
    // "http_port", and network with a change of one of the other compared keys.
    bool commit, reboot_flag, network;
};

// The network keys are compared in a fixed order, and the first difference ends that comparison;
// the port is compared in either case. The expected lines therefore stop at the changed key and go
// on with the port.
TEST_F(DevInfo, SetChangeTestsCommitRebootFlagAndNetworkRestart) {
    Record same;
    Record port = same;
    port.port = 8080;
    Record gw = same;
    gw.gw = "192.168.1.254";
    Record name = same;
    name.name = "hall";
    Record mac = same;
    mac.mac = "02:00:00:00:00:09";
    Record dns = same;  // equal to "pri_dns", not to "wire_pri_dns"
    // The one case where the reboot flag and the network restart are both due, which also fixes
    // their order.
    Record both = same;
    both.netmask = "255.255.0.0";
    both.port = 81;

    const std::string f = "out: devinfo checkChange false keyname=";
    const std::string t = "out: devinfo checkChange true keyname=";
    const SetCase cases[] = {
        {"equal to the store", same, {},
         {f + "DevName\n", f + "wan_static_gw\n", f + "wan_static_netmask\n", f + "wire_pri_dns\n",
          f + "wired_mac\n", "out: devinfo checkNetWorkChange false\n", f + "http_port\n"},
         false, false, false},
        {"port only", port, {},
         {f + "DevName\n", f + "wan_static_gw\n", f + "wan_static_netmask\n", f + "wire_pri_dns\n",
          f + "wired_mac\n", "out: devinfo checkNetWorkChange false\n", t + "http_port\n"},
         true, true, false},
        {"gateway only: later network keys are not compared", gw, {},
         {f + "DevName\n", t + "wan_static_gw\n", "out: devinfo checkNetWorkChange true\n",
          f + "http_port\n"},
         true, false, true},
        {"device name alone restarts the network", name, {},
         {t + "DevName\n", "out: devinfo checkNetWorkChange true\n", f + "http_port\n"}, true, false,
         true},
        {"mac only", mac, {},
         {f + "DevName\n", f + "wan_static_gw\n", f + "wan_static_netmask\n", f + "wire_pri_dns\n",
          t + "wired_mac\n", "out: devinfo checkNetWorkChange true\n", f + "http_port\n"},
         true, false, true},
        {"dns differs from wire_pri_dns though equal to pri_dns", dns,
         {{"wire_pri_dns", "1.1.1.1"}},
         {f + "DevName\n", f + "wan_static_gw\n", f + "wan_static_netmask\n", t + "wire_pri_dns\n",
          "out: devinfo checkNetWorkChange true\n", f + "http_port\n"},
         true, false, true},
        {"stored 080 differs textually from 80", same, {{"http_port", "080"}},
         {f + "DevName\n", f + "wan_static_gw\n", f + "wan_static_netmask\n", f + "wire_pri_dns\n",
          f + "wired_mac\n", "out: devinfo checkNetWorkChange false\n", t + "http_port\n"},
         true, true, false},
        {"netmask and port", both, {},
         {f + "DevName\n", f + "wan_static_gw\n", t + "wan_static_netmask\n",
          "out: devinfo checkNetWorkChange true\n", t + "http_port\n"},
         true, true, true},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case, since the set before it wrote its own values to the store.
        store_defaults_explicitly();
        for (const auto &kv : c.store_changes) fake.settings[kv.first] = kv.second;
        io.sent.clear();
        // Comes after the store is prepared and drops the last case's transcript, so the
        // comparisons below cover this set alone.
        fake.clear();
        deal(c.req.bytes());

        Lines checks;
        // The prefix covers both the single key tests and the summary line of the network test.
        for (const std::string &l : effects({"out: devinfo check"})) checks.push_back(l);
        EXPECT_EQ(c.checks, checks);

        char port[16];
        snprintf(port, sizeof port, "%d", c.req.port);
        // The seven writes are expected even when nothing changed: the change tests decide what
        // follows them, not whether they happen. The request's one DNS text goes to two keys, and
        // a stored "080" is rewritten as "80".
        Lines want = {"set DevName=" + c.req.name,
                      "set wan_static_gw=" + c.req.gw,
                      "set wan_static_netmask=" + c.req.netmask,
                      "set pri_dns=" + c.req.dns,
                      "set wire_pri_dns=" + c.req.dns,
                      std::string("set http_port=") + port,
                      "set wired_mac=" + c.req.mac};
        // The commit runs before the reboot flag is set, and the reply is sent last, after the
        // network restart was started.
        if (c.commit) {
            want.push_back("out: devinfo nvram_commit 222\n");
            want.push_back("sh: /tmp/apps/nvram commit");
        }
        if (c.reboot_flag) want.push_back("set http_port_change_reboot=1");
        if (c.network) want.push_back("sh: network &");
        want.push_back("udp send 12 to 127.0.0.1:40000");
        EXPECT_EQ(want, effects({"set ", "sh: ", "udp send", "out: devinfo nvram"}));
        ASSERT_EQ(1u, io.sent.size());
        EXPECT_EQ(kSetReply, io.sent[0].data);
        // Checks both directions: a set that leaves the port alone must not leave the flag in the
        // store.
        EXPECT_EQ(c.reboot_flag, fake.settings.count("http_port_change_reboot") == 1);
        fake.settings.erase("http_port_change_reboot");
    }
}

TEST_F(DevInfo, SetPrintsItsValuesAroundTheWrites) {
    Record r;
    r.port = 81;
    r.gw = "10.1.1.1";
    deal(r.bytes());
    Lines out = effects({"out: SetDeviceInfo"});
    EXPECT_EQ((Lines{"out: SetDeviceInfo HTTP_PORT:81,mac:50:22:33:55:66:77\n",
                     "out: SetDeviceInfo DEV_NAME:BC_IPC,port:81,mac:50:22:33:55:66:77\n",
                     "out: SetDeviceInfo WAN_STATIC_GW:10.1.1.1,WAN_STATIC_NETMASK:255.255.255.0,"
                     "dns:8.8.8.8\n"}),
              out);
}

TEST_F(DevInfo, SetStepsInTheirOrder) {
    // The port's test after the first print, the commit after the second
    // prints, the reboot flag after the commit. The lines are written
    // together before the commit, so the writes show first here; the change
    // tests still compare with the store as it was (see the table above).
    store_defaults_explicitly();
    Record r;
    // With the port and the MAC changed, no step is left out. The MAC is the last network key
    // compared, so the four tests before it show as false first.
    r.port = 8080;
    r.mac = "02:00:00:00:00:09";
    deal(r.bytes());
    EXPECT_EQ((Lines{"set DevName=BC_IPC",
                     "set wan_static_gw=192.168.1.1",
                     "set wan_static_netmask=255.255.255.0",
                     "set pri_dns=8.8.8.8",
                     "set wire_pri_dns=8.8.8.8",
                     "set http_port=8080",
                     "set wired_mac=02:00:00:00:00:09",
                     "out: DealRequestByWeb receive request=-\n",
                     "out: WebCmdDeal type DEVICE_SET\n",
                     "out: devinfo checkChange false keyname=DevName\n",
                     "out: devinfo checkChange false keyname=wan_static_gw\n",
                     "out: devinfo checkChange false keyname=wan_static_netmask\n",
                     "out: devinfo checkChange false keyname=wire_pri_dns\n",
                     "out: devinfo checkChange true keyname=wired_mac\n",
                     "out: devinfo checkNetWorkChange true\n",
                     "out: SetDeviceInfo HTTP_PORT:8080,mac:02:00:00:00:00:09\n",
                     "out: devinfo checkChange true keyname=http_port\n",
                     "out: SetDeviceInfo DEV_NAME:BC_IPC,port:8080,mac:02:00:00:00:00:09\n",
                     "out: SetDeviceInfo WAN_STATIC_GW:192.168.1.1,WAN_STATIC_NETMASK:255.255.255.0,"
                     "dns:8.8.8.8\n",
                     "out: devinfo nvram_commit 222\n",
                     "sh: /tmp/apps/nvram commit",
                     "set http_port_change_reboot=1",
                     "sh: network &",
                     "udp send 12 to 127.0.0.1:40000"}),
              take());
}

// The bytes missing after the type word read as zero, so this is a set with five empty texts and
// port 0, not a malformed request. Those values differ from the store, so the commit, the flag and
// the restart follow.
TEST_F(DevInfo, ShortSetWritesEmptyTextsAndPortZero) {
    store_defaults_explicitly();
    deal({45, 0, 0, 0});
    EXPECT_EQ((Lines{"set DevName=", "set wan_static_gw=", "set wan_static_netmask=", "set pri_dns=",
                     "set wire_pri_dns=", "set http_port=0", "set wired_mac=",
                     "sh: /tmp/apps/nvram commit", "set http_port_change_reboot=1", "sh: network &",
                     "udp send 12 to 127.0.0.1:40000"}),
              effects({"set ", "sh: ", "udp send"}));
}

// A set whose commit failed is answered as refused, not as done; the running
// store keeps the values and the network restart still runs.
TEST_F(DevInfo, FailedCommitIsNotAnsweredAsDone) {
    store_defaults_explicitly();
    // In wait status form, exit code 1 is 256, the number that the message below prints.
    fake.shell_status["/tmp/apps/nvram commit"] = 256;
    Record r;
    r.gw = "6.6.6.6";
    io.push(r.bytes(), "127.0.0.1", 40000);
    DealRequestByWeb(fd);
    // The prefix has a space after "nvram", so it picks the failure line and not the "nvram_commit
    // 222" line printed before the command. No flag is due, since only the gateway changed.
    EXPECT_EQ((Lines{"sh: /tmp/apps/nvram commit",
                     "out: devinfo nvram commit failed (status 256): the set is not saved\n",
                     "sh: network &", "udp send 12 to 127.0.0.1:40000"}),
              effects({"sh: ", "out: devinfo nvram commit", "udp send"}));
    EXPECT_EQ("6.6.6.6", fake.settings["wan_static_gw"]);
    ASSERT_EQ(1u, io.sent.size());
    EXPECT_EQ((std::vector<uint8_t>{45, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), io.sent[0].data);
}

TEST_F(DevInfo, SetOnlyWhenTheDeviceSentIt) {
    // A loopback source, or one of the device's own addresses (the fake's
    // device holds 10.0.1.2): a front end that talks to the LAN address.
    struct Case {
        const char *name;
        const char *from;
        bool allowed;
    } cases[] = {
        {"front end on loopback", "127.0.0.1", true},
        {"another loopback address", "127.1.2.3", true},
        {"the device to its own eth0 address", "10.0.1.2", true},
        {"an upstream host", "10.0.1.1", false},
        {"a host on Wi-Fi", "192.168.1.128", false},
        {"no address", "0.0.0.0", false},
        {"just past loopback", "128.0.0.1", false},
    };
    // The same bytes as for a failed commit: the caller learns that the set was not done, but not
    // why.
    const std::vector<uint8_t> kRefused = {45, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store_defaults_explicitly();
        fake.clear();
        io.sent.clear();
        Record r;
        r.gw = "6.6.6.6";
        io.push(r.bytes(), c.from, 40000);
        DealRequestByWeb(fd);
        ASSERT_EQ(1u, io.sent.size());
        // The answer goes to the sender's own address and port, refused or not.
        EXPECT_EQ(std::string(c.from) + ":40000", io.sent[0].to);
        if (c.allowed) {
            EXPECT_EQ("6.6.6.6", fake.settings["wan_static_gw"]);
            EXPECT_EQ(kSetReply, io.sent[0].data);
        } else {
            // Refused, answered so the caller need not wait, nothing written.
            EXPECT_EQ((Lines{"out: DealRequestByWeb receive request=-\n",
                             "out: WebCmdDeal type DEVICE_SET\n",
                             std::string("out: WebCmdDeal DEVICE_SET refused from ") + c.from +
                                 ":40000: only the device itself may change settings\n",
                             std::string("udp send 12 to ") + c.from + ":40000"}),
                      take());
            // The transcript above holds no change test either: the sender is judged before the
            // values are looked at.
            EXPECT_EQ("192.168.1.1", fake.settings["wan_static_gw"]);
            EXPECT_EQ(kRefused, io.sent[0].data);
        }
    }
}

// A set's texts are stored, shown by the front end and printed: terminal
// controls, broken UTF-8 and texts that fill their whole field (a query could
// not give them back whole) are refused as a foreign sender is, nothing written.
TEST_F(DevInfo, SetWithTextThatIsNotPrintableIsRefused) {
    const std::vector<uint8_t> kRefused = {45, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Some literals below are split because a hex escape takes in the hex digits that follow it:
    // "\x9b" must end before "2J" and "\xfc" before "che". The lambdas capture nothing, so they
    // convert to the plain function pointer.
    struct Case {
        const char *name;
        void (*edit)(Record &);
        const char *field;  // refused for this field; accepted when null
    } cases[] = {
        {"name with ESC sequences", [](Record &r) { r.name = "\x1b]0;pwned\x07\x1b[2J\x1b[1;31mcam"; }, "DEV_NAME"},
        {"name with a line end", [](Record &r) { r.name = "cam\nnetswitch fake line"; }, "DEV_NAME"},
        {"name with DEL", [](Record &r) { r.name = "cam\x7f"; }, "DEV_NAME"},
        {"name with a raw C1 CSI byte", [](Record &r) { r.name = "cam\x9b" "2J"; }, "DEV_NAME"},
        {"name in Latin-1, not UTF-8", [](Record &r) { r.name = "K\xfc" "che"; }, "DEV_NAME"},
        {"name filling its whole field", [](Record &r) { r.name = std::string(50, 'n'); }, "DEV_NAME"},
        {"gateway with a carriage return", [](Record &r) { r.gw = "10.0.0.1\r"; }, "WAN_STATIC_GW"},
        {"mac with ESC", [](Record &r) { r.mac = "\x1b[8m02:00:00:00:00:01"; }, "mac"},
        {"name of 49 bytes", [](Record &r) { r.name = std::string(49, 'n'); }, nullptr},
        {"name in UTF-8", [](Record &r) { r.name = "K\xc3\xbc" "che \xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9"; }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store_defaults_explicitly();
        fake.clear();
        io.sent.clear();
        Record r;
        // Edits one field of an otherwise valid record, so a refusal can only be due to that
        // field. The bound lies between 49 bytes, which leave room for the NUL, and 50, which do
        // not.
        c.edit(r);
        deal(r.bytes());
        ASSERT_EQ(1u, io.sent.size());
        if (!c.field) {
            EXPECT_EQ(kSetReply, io.sent[0].data);
            EXPECT_EQ(r.name, fake.settings["DevName"]);
            continue;
        }
        // The message names the record's field, "DEV_NAME", not the settings key "DevName". No
        // change test, write or command may appear between it and the reply.
        EXPECT_EQ((Lines{"out: DealRequestByWeb receive request=-\n", "out: WebCmdDeal type DEVICE_SET\n",
                         std::string("out: WebCmdDeal DEVICE_SET refused: ") + c.field +
                             " is not printable text that fits its field\n",
                         "udp send 12 to 127.0.0.1:40000"}),
                  take());
        EXPECT_EQ(kRefused, io.sent[0].data);
        // Looks at the keys that the refused cases tried to change.
        EXPECT_EQ("BC_IPC", fake.settings["DevName"]);
        EXPECT_EQ("192.168.1.1", fake.settings["wan_static_gw"]);
        EXPECT_EQ("50:22:33:55:66:77", fake.settings["wired_mac"]);
    }
}

// What any sender's datagram or the store holds reaches the output as text:
// control bytes and broken UTF-8 escaped, printable UTF-8 as it is.
TEST_F(DevInfo, ControlBytesAreNeverPrintedRaw) {
    // The first four bytes form no known type, so this datagram gets no reply, yet its text is
    // printed. ESC, LF and the lone 0x9b are escaped; c3 bc is a valid UTF-8 pair and passes
    // unchanged.
    deal({0x1b, '[', '2', 'J', '\n', 'x', 0x9b, 0xc3, 0xbc});
    fake.settings["DevName"] = "\x1b[1;31mcam\r";
    deal({44});
    const Lines out = effects({"out: DealRequestByWeb", "out: GetDeviceInfo DEV_NAME"});
    // Two received lines, one for each datagram, and the one line of the query that shows the
    // name; out[1] is the query's own text.
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ("out: DealRequestByWeb receive request=\\x1b[2J\\x0ax\\x9b\xc3\xbc\n", out[0]);
    EXPECT_EQ("out: GetDeviceInfo DEV_NAME:\\x1b[1;31mcam\\x0d,port:80,mac:50:22:33:55:66:77\n", out[2]);
    for (const std::string &l : lines(fake.log)) EXPECT_EQ(std::string::npos, l.find('\x1b')) << l;
}

// A set from this address is refused in the sender table above; reading needs no such right.
TEST_F(DevInfo, QueriesAreAnsweredWhateverTheSender) {
    deal({44}, "10.0.1.1");
    ASSERT_EQ(1u, io.sent.size());
    EXPECT_EQ("10.0.1.1:40000", io.sent[0].to);
}

// 46 is the value just after the set's 45. The request is printed and reported as an error, and
// the sender gets no reply.
TEST_F(DevInfo, OtherTypesGetNoAnswer) {
    deal({46, 0, 0, 0});
    EXPECT_EQ((Lines{"out: DealRequestByWeb receive request=.\n", "out: error request----!\n"}),
              take());
    EXPECT_TRUE(io.sent.empty());
}

TEST_F(DevInfo, ReceivedTextIsPrintedUpToNulAndNeverPastTheDatagram) {
    deal({'A', 'B'});  // no NUL in the datagram
    // The text ends at the NUL, so the D behind it must not be printed.
    deal({'C', 0, 'D'});
    // A full buffer without a NUL: the whole text and the line end.
    deal(std::vector<uint8_t>(3000, 'E'));
    EXPECT_EQ((Lines{"out: DealRequestByWeb receive request=AB\n",
                     "out: DealRequestByWeb receive request=C\n",
                     "out: DealRequestByWeb receive request=" + std::string(1024, 'E') + "\n"}),
              effects({"out: DealRequestByWeb"}));
}

TEST_F(DevInfo, PassEndsQuietlyOnWaitOrReceiveErrorOrEmptyDatagram) {
    // Nothing queued: the pass waits, with no time-out (nothing else to do).
    DealRequestByWeb(fd);
    EXPECT_EQ((Lines{"udp wait: would block"}), take());
    // The fake clock has not moved, so the pass did not sleep or count down a time-out.
    EXPECT_EQ(0, fake.now_ms);

    // An empty datagram is still a datagram: it is taken without a wait and leaves no line and no
    // reply.
    deal({});
    EXPECT_TRUE(take().empty());

    // Nothing is queued, so the pass gets as far as the wait, whose failure ends it without a
    // message.
    io.fail_wait = true;
    DealRequestByWeb(fd);
    EXPECT_EQ((Lines{"udp wait"}), take());

    // A receive error leaves the datagram for the next pass.
    io.fail_recv = true;
    deal({44});
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(io.sent.empty());
    io.fail_recv = false;
    // The wait is still set to fail, yet this pass answers: the queued datagram is received first,
    // so no wait is reached.
    DealRequestByWeb(fd);
    EXPECT_EQ(1u, io.sent.size());
}

TEST_F(DevInfo, DatagramLongerThanTheBufferIsCut) {
    std::vector<uint8_t> big(3000, 'z');
    big[0] = 44;
    big[1] = big[2] = big[3] = 0;
    deal(big);
    ASSERT_EQ(1u, io.sent.size());
    // The reply is one record long however long the request was: 162 bytes here for 3000, as for
    // the single byte in the first query test.
    EXPECT_EQ(kDevInfoMsgSize, io.sent[0].data.size());
}

TEST_F(DevInfo, CreateCenterSocket) {
    // The fake's descriptor number; the fixture's fd has the same value.
    EXPECT_EQ(5, CreateCenterSocket());
    EXPECT_EQ((Lines{"udp socket", "udp bind *:2700", "udp nonblock"}), take());

    io.bind_result = -1;
    EXPECT_EQ(-1, CreateCenterSocket());
    // The socket was already open when the bind failed, so it has to be closed, and the
    // non-blocking step is not reached.
    EXPECT_EQ((Lines{"udp socket", "udp bind *:2700", "udp close 5"}), take());

    io.socket_result = -1;
    EXPECT_EQ(-1, CreateCenterSocket());
    // With no socket made there is nothing to bind or close.
    EXPECT_EQ((Lines{"udp socket"}), take());

    io.socket_result = 0;  // zero counts as a failure too
    EXPECT_EQ(-1, CreateCenterSocket());
}

// The task can be called directly here because the failed bind makes it return instead of going on
// to serve requests.
TEST_F(DevInfo, TaskEndsWhenTheSocketCannotBeSetUp) {
    io.bind_result = -1;
    EXPECT_EQ(nullptr, DevInfoTask(nullptr));
    EXPECT_EQ((Lines{"out: DevInfoTask start!\n", "out: CreateCenterSocket=========error\n"}),
              effects({"out: "}));
}

}  // namespace

namespace {

// Kinds of effect in order: "out" for each write of lines, "sh" for a
// command, "send" for a reply.
std::string kinds(const Lines &log) {
    // Takes the raw transcript, not the split one: several lines written together must count as
    // one "out". Entries of other kinds, such as settings writes and waits, are left out.
    std::string k;
    for (const std::string &l : log) {
        const char *kind = l.rfind("out: ", 0) == 0  ? "out"
                           : l.rfind("sh: ", 0) == 0 ? "sh"
                           : l.rfind("udp send", 0) == 0 ? "send"
                                                         : nullptr;
        // The std::string makes this a joining of texts; two plain character pointers could not be
        // added.
        if (kind) k += std::string(k.empty() ? "" : " ") + kind;
    }
    return k;
}

TEST_F(DevInfo, LinesOfARequestGoOutInOneWriteBeforeItsReplyAndCommands) {
    deal({44});
    // A query prints several lines, as the first query test shows, but they must reach the output
    // as one write.
    EXPECT_EQ("out send", kinds(fake.log));
    fake.clear();

    // A set: its lines so far before each command, the rest before the reply.
    store_defaults_explicitly();
    Record r;
    r.port = 8080;
    r.gw = "10.1.1.1";
    deal(r.bytes());
    // Both the port and the gateway change, so the two commands are the commit and the network
    // restart. A successful commit adds no lines, so no second "out" appears before the reply.
    EXPECT_EQ("out sh sh send", kinds(fake.log));
    fake.clear();

    deal({46, 0, 0, 0});
    EXPECT_EQ("out", kinds(fake.log));
    fake.clear();

    // Datagrams already queued are taken without a wait.
    io.sent.clear();
    io.push({44});
    io.push({44});
    // Two calls for two datagrams: one pass takes one datagram and leaves the other queued.
    DealRequestByWeb(fd);
    DealRequestByWeb(fd);
    EXPECT_TRUE(effects({"udp wait"}).empty());
    EXPECT_EQ(2u, io.sent.size());
}

}  // namespace
