#include "devinfo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "devinfo_io.h"
#include "log.h"
#include "os.h"
#include "pidlog.h"
#include "settings.h"
#include "tasks.h"
#include "validate.h"

namespace {

constexpr size_t kRecvSize = 1024;

const char kDefDevName[] = "BC_IPC";
const char kDefGateway[] = "192.168.1.1";
const char kDefNetmask[] = "255.255.255.0";
const char kDefDns[] = "8.8.8.8";
const char kDefPort[] = "80";
const char kDefMac[] = "50:22:33:55:66:77";

// The lines a request prints, written with one call (one write) instead of
// one each: the service answered half as many queries a second with its
// stream flushed four times per query. Written out before the reply and
// before any command the request runs, so standard output shows them in the
// same order as before. Only DevInfoTask's thread prints here.
std::string g_lines;

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_lines += buf;
}

// Bytes a terminal or log viewer would act on go out as \xHH; printable
// UTF-8 (and line ends where kept) go out as they are.
void append_escaped(std::string &out, const char *p, size_t n, bool keep_line_ends) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n;) {
        const size_t k = printable_utf8_char(u + i, n - i);
        if (k > 0) {
            out.append(p + i, k);
            i += k;
            continue;
        }
        if (keep_line_ends && u[i] == '\n') {
            out += '\n';
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", u[i]);
            out += hex;
        }
        i++;
    }
}

void say_flush() {
    if (g_lines.empty()) return;
    // Values read from the store are printed too; whatever put them there,
    // they reach the output only as text.
    std::string clean;
    clean.reserve(g_lines.size());
    append_escaped(clean, g_lines.data(), g_lines.size(), true);
    os().out(clean.c_str());
    g_lines.clear();
}

// The text fields of a set, each printable and short enough to come back
// whole in a query reply (its width less the NUL). The first that is not,
// or null when all are.
const char *unprintable_field(const DevInfoMsg *m) {
    const struct {
        const char *name;
        const char *text;
        DevInfoField field;
    } fields[] = {
        {"DEV_NAME", m->DEV_NAME, kFieldDevName},
        {"WAN_STATIC_GW", m->WAN_STATIC_GW, kFieldGateway},
        {"WAN_STATIC_NETMASK", m->WAN_STATIC_NETMASK, kFieldNetmask},
        {"dns", m->dns, kFieldDns},
        {"mac", m->mac, kFieldMac},
    };
    for (const auto &f : fields)
        if (!is_printable_text(f.text, devinfo_msg_field(f.field).width - 1)) return f.name;
    return nullptr;
}

void reply(int fd, const void *buf, size_t len, const struct sockaddr_in *to) {
    say_flush();
    (void)devinfo_io().send_to(fd, buf, len, to);  // a lost reply is the client's to retry
}

int run(const char *cmdline) {
    say_flush();
    return os().shell(cmdline);
}

}  // namespace

int CreateCenterSocket() {
    DevinfoIo &io = devinfo_io();
    int fd = io.udp_socket();
    if (fd <= 0) {
        if (fd == 0) io.close_fd(fd);
        return -1;
    }
    if (io.bind_any(fd, kDevInfoPort) != 0) {
        io.close_fd(fd);
        return -1;
    }
    (void)io.set_nonblock(fd);
    return fd;
}

void DealRequestByWeb(int fd) {
    uint8_t buf[kRecvSize] = {};
    uint8_t msg[kDevInfoMsgSize] = {};
    DevinfoIo &io = devinfo_io();
    struct sockaddr_in from;
    // What is queued is taken at once; only an empty socket is waited on.
    ssize_t n = io.recv_from(fd, buf, sizeof buf, &from);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (io.wait_readable(fd) <= 0) return;
        n = io.recv_from(fd, buf, sizeof buf, &from);
    }
    if (n <= 0) return;
    size_t len = static_cast<size_t>(n);
    memcpy(msg, buf, len < sizeof msg ? len : sizeof msg);
    // The text may fill the whole receive buffer, more than a formatted
    // message holds: the line is put together here so it keeps its end.
    const char *text = reinterpret_cast<const char *>(buf);
    // From any sender: a line end or control byte in it is shown escaped.
    g_lines += "DealRequestByWeb receive request=";
    append_escaped(g_lines, text, strnlen(text, len), false);
    g_lines += '\n';
    WebCmdDeal(fd, msg, &from);
}

bool devinfo_sender_may_set(const struct sockaddr_in *from) {
    if (from->sin_family != AF_INET) return false;
    if ((ntohl(from->sin_addr.s_addr) >> 24) == 127) return true;
    return devinfo_io().is_own_address(from->sin_addr);
}

void WebCmdDeal(int fd, uint8_t msg[kDevInfoMsgSize], const struct sockaddr_in *from) {
    switch (devinfo_msg_type(msg)) {
    case DEVICE_QRY:
        say("WebCmdDeal type DEVICE_QRY\n");
        GetDeviceInfo(msg);
        reply(fd, msg, kDevInfoMsgSize, from);
        break;
    case DEVICE_SET: {
        say("WebCmdDeal type DEVICE_SET\n");
        uint8_t out[kDevInfoSetReplySize];
        // A set rewrites the network settings and restarts the network: only
        // the device itself may ask. Another host is told so, not left waiting.
        if (!devinfo_sender_may_set(from)) {
            char addr[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from->sin_addr, addr, sizeof addr);
            say("WebCmdDeal DEVICE_SET refused from %s:%u: only the device itself may change "
                "settings\n",
                addr, static_cast<unsigned>(ntohs(from->sin_port)));
            devinfo_msg_set_reply(out, kDevInfoSetRefused);
            reply(fd, out, sizeof out, from);
            break;
        }
        DevInfoMsg req;
        devinfo_msg_decode(msg, kDevInfoMsgSize, &req);
        // The values are stored, shown by the front end and printed: text
        // only, so a set cannot put terminal controls into the device's logs.
        if (const char *bad = unprintable_field(&req)) {
            say("WebCmdDeal DEVICE_SET refused: %s is not printable text that fits its field\n", bad);
            devinfo_msg_set_reply(out, kDevInfoSetRefused);
            reply(fd, out, sizeof out, from);
            break;
        }
        // A set whose commit failed is not told it was done: the values hold
        // only until the next reboot.
        devinfo_msg_set_reply(out, SetDeviceInfo(&req) == 0 ? kDevInfoSetDone : kDevInfoSetRefused);
        reply(fd, out, sizeof out, from);
        break;
    }
    default:
        say("error request----!\n");
        break;
    }
    say_flush();
}

void GetDeviceInfo(uint8_t msg[kDevInfoMsgSize]) {
    devinfo_msg_put_text(msg, kFieldDevName, settings_get_default("DevName", kDefDevName));
    devinfo_msg_put_text(msg, kFieldGateway, settings_get_default("wan_static_gw", kDefGateway));
    devinfo_msg_put_text(msg, kFieldNetmask,
                         settings_get_default("wan_static_netmask", kDefNetmask));
    devinfo_msg_put_text(msg, kFieldDns, settings_get_default("pri_dns", kDefDns));
    devinfo_msg_put_port(msg, settings_int("http_port", kDefPort));
    devinfo_msg_put_text(msg, kFieldMac, settings_get_default("wired_mac", kDefMac));
    DevInfoMsg r;
    devinfo_msg_decode(msg, kDevInfoMsgSize, &r);
    say("GetDeviceInfo DEV_NAME:%s,port:%d,mac:%s\n", r.DEV_NAME, r.HTTP_PORT, r.mac);
    say("GetDeviceInfo WAN_STATIC_GW:%s,WAN_STATIC_NETMASK:%s,dns:%s\n", r.WAN_STATIC_GW,
        r.WAN_STATIC_NETMASK, r.dns);
}

int checkChange(const char *key, const char *text, const char *def) {
    int changed = strcmp(settings_get_default(key, def), text) != 0;
    say("devinfo checkChange %s keyname=%s\n", changed ? "true" : "false", key);
    return changed;
}

int checkNetWorkChange(const DevInfoMsg *msg) {
    int changed = checkChange("DevName", msg->DEV_NAME, kDefDevName) ||
                  checkChange("wan_static_gw", msg->WAN_STATIC_GW, kDefGateway) ||
                  checkChange("wan_static_netmask", msg->WAN_STATIC_NETMASK, kDefNetmask) ||
                  checkChange("wire_pri_dns", msg->dns, kDefDns) ||
                  checkChange("wired_mac", msg->mac, kDefMac);
    say("devinfo checkNetWorkChange %s\n", changed ? "true" : "false");
    return changed;
}

int SetDeviceInfo(const DevInfoMsg *msg) {
    int net_changed = checkNetWorkChange(msg);
    say("SetDeviceInfo HTTP_PORT:%d,mac:%s\n", msg->HTTP_PORT, msg->mac);
    char port[16];
    snprintf(port, sizeof port, "%d", msg->HTTP_PORT);
    int port_changed = checkChange("http_port", port, kDefPort);

    settings_set("DevName", msg->DEV_NAME);
    settings_set("wan_static_gw", msg->WAN_STATIC_GW);
    settings_set("wan_static_netmask", msg->WAN_STATIC_NETMASK);
    settings_set("pri_dns", msg->dns);
    settings_set("wire_pri_dns", msg->dns);
    settings_set("http_port", port);
    settings_set("wired_mac", msg->mac);
    say("SetDeviceInfo DEV_NAME:%s,port:%d,mac:%s\n", msg->DEV_NAME, msg->HTTP_PORT, msg->mac);
    say("SetDeviceInfo WAN_STATIC_GW:%s,WAN_STATIC_NETMASK:%s,dns:%s\n", msg->WAN_STATIC_GW,
        msg->WAN_STATIC_NETMASK, msg->dns);

    int saved = 0;
    if (port_changed || net_changed) {
        say("devinfo nvram_commit 222\n");
        int status = run("/tmp/apps/nvram commit");
        if (status != 0) {
            say("devinfo nvram commit failed (status %d): the set is not saved\n", status);
            saved = -1;
        }
    }
    // After the commit: the flag waits in the running store for a later one.
    if (port_changed) settings_set("http_port_change_reboot", "1");
    if (net_changed) (void)run("network &");
    return saved;
}

void *DevInfoTask(void *) {
    print_out("DevInfoTask start!\n");
    pidlog_write("DevInfoTask");
    int fd = CreateCenterSocket();
    if (fd < 0) {
        print_out("CreateCenterSocket=========error\n");
        return nullptr;
    }
    for (;;) DealRequestByWeb(fd);
}
