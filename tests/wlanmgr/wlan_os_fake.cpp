/*
 * Stands in for the operating system calls of wlanmgr, so that its code runs in a test without
 * sockets, signals or real time. Constructing the fake installs it as the current seam, and
 * destroying it puts the earlier one back. Sent requests can queue their own replies, which later
 * receives hand out once virtual time has reached them. Alarms and settings writes are events of
 * the same OsFake, so they fire only while a call moves its clock. Most calls leave a line in the
 * shared transcript, where a test can check their order.
 */
#include "wlan_os_fake.h"

#include <arpa/inet.h>
#include <errno.h>
#include <signal.h>
#include <string.h>

#include <algorithm>

// Fakes that overlap must be destroyed in reverse order of construction, because each one puts
// back the seam it found here.
FakeWlanOs::FakeWlanOs(OsFake &fake) : fake_(fake) { prev_ = wlan_os_install(this); }

FakeWlanOs::~FakeWlanOs() { wlan_os_install(prev_); }

void FakeWlanOs::deliver(long long at_ms, const std::vector<unsigned char> &packet) {
    incoming_.push_back({at_ms, false, packet});
}

void FakeWlanOs::interrupt_at(long long at_ms) { incoming_.push_back({at_ms, true, {}}); }

std::vector<unsigned char> FakeWlanOs::reply_to(const std::vector<unsigned char> &request,
                                                const std::vector<unsigned char> &options) {
    // An IP header is counted in words of 4 bytes, so options are rounded up: 3 bytes of options
    // take 4, hlen is 24 and the first byte becomes 0x46. At most 40 bytes of options fit, as 60 /
    // 4 = 15 fills the low four bits.
    size_t hlen = 20 + (options.size() + 3) / 4 * 4;
    std::vector<unsigned char> p(hlen, 0);
    p[0] = static_cast<unsigned char>(0x40 | (hlen / 4));
    p[9] = 1;  // ICMP
    std::copy(options.begin(), options.end(), p.begin() + 20);
    p.insert(p.end(), request.begin(), request.end());
    // Only the type byte changes. The identifier, sequence number and checksum bytes stay those of
    // the request, which lets the receiver match the reply to it.
    p[hlen] = 0;  // echo reply
    return p;
}

int FakeWlanOs::getpid() { return pid; }

unsigned FakeWlanOs::euid() { return uid; }

int FakeWlanOs::pipe_input(const std::vector<std::string> &argv, const std::string &input,
                           std::string *out, size_t max) {
    last_input = input;
    fake_.log.push_back("stdin: " + input);
    return fake_.pipe_read_argv(argv, out, max);
}

WlanPathInfo FakeWlanOs::path_info(const char *path) {
    // An entry set by the test wins over the OsFake. Links are tried before files and directories,
    // so a path known as both is reported as the link, as lstat does.
    auto it = paths.find(path);
    if (it != paths.end()) return it->second;
    if (fake_.symlinks.count(path)) return {WlanPathInfo::kLink, 0, 0777};
    if (fake_.files.count(path)) return {WlanPathInfo::kFile, 0, 0600};
    if (fake_.dirs.count(path)) return {WlanPathInfo::kDir, 0, 0755};
    return {WlanPathInfo::kMissing, 0, 0};
}

int FakeWlanOs::ctrl_request(const char *dir, const char *iface, const char *request,
                             std::string *reply, unsigned, int *why) {
    fake_.log.push_back(std::string("ctrl: ") + dir + "/" + iface + " " + request);
    reply->clear();
    // The whole request text is the key, arguments included. The wait time is ignored: a failing
    // request returns at once and no virtual time passes.
    auto it = ctrl.find(request);
    if (it == ctrl.end()) {
        *why = ctrl_why;
        return -1;
    }
    *reply = it->second;
    *why = 0;
    return 0;
}

void FakeWlanOs::store_write_at(long long at_ms, std::function<void()> fn) {
    fake_.at(at_ms, std::move(fn));
    // The event above changes the settings; this entry is what wakes a wait. Two writes at the
    // same millisecond stay two entries and wake two waits.
    store_writes_.insert(at_ms);
}

int FakeWlanOs::wait_settings_change(unsigned timeout_ms) {
    std::string head = "store wait " + std::to_string(timeout_ms);
    if (!watch) {
        fake_.log.push_back(head + ": no watch");
        return -1;
    }
    long long deadline = fake_.now_ms + timeout_ms;
    long long until = deadline;
    bool written = false;
    // Writes already made (before the wait) wake it at once, as inotify's queue does.
    if (!store_writes_.empty() && *store_writes_.begin() <= deadline) {
        // With the clock at 1000 and a timeout of 500, a write at 1200 ends the wait after 200 ms.
        // A write at 800 gives 1000, a sleep of 0. One wait uses up one write, the earliest.
        until = std::max(*store_writes_.begin(), fake_.now_ms);
        store_writes_.erase(store_writes_.begin());
        written = true;
    }
    // Virtual time moves as in a sleep (events fire); the line is not a sleep.
    size_t at = fake_.log.size();
    fake_.sleep_ms(static_cast<unsigned>(until - fake_.now_ms));
    // Only the entry at this index goes, since events fired during the sleep may have added lines
    // after it. This relies on sleep_ms logging its own line first, even for 0 ms.
    fake_.log.erase(fake_.log.begin() + static_cast<long>(at));
    fake_.log.push_back(head + (written ? ": written" : ": timeout"));
    return written ? 1 : 0;
}

int FakeWlanOs::set_aside(const char *path, std::string *aside) {
    fake_.log.push_back(std::string("set aside ") + path);
    if (set_aside_fails) return -1;
    // The path is dropped from every table path_info consults, so it is reported missing from now
    // on. A failing call returns before this and changes nothing but the transcript.
    paths.erase(path);
    fake_.symlinks.erase(path);
    fake_.files.erase(path);
    fake_.dirs.erase(path);
    *aside = std::string(path) + ".000000/old";
    return 0;
}

int FakeWlanOs::icmp_open() {
    if (open_errno) {
        errno = open_errno;
        return -1;
    }
    fake_.log.push_back("icmp open");
    return 7;
}

void FakeWlanOs::icmp_options(int, int rcvbuf) {
    fake_.log.push_back("icmp options " + std::to_string(rcvbuf));
}

int FakeWlanOs::set_nonblock(int) {
    if (nonblock_fails) {
        errno = EBADF;
        return -1;
    }
    fake_.log.push_back("icmp nonblock");
    return 0;
}

ssize_t FakeWlanOs::send_to(int, const void *buf, size_t len, const struct sockaddr_in *to) {
    std::vector<unsigned char> pk(static_cast<const unsigned char *>(buf),
                                  static_cast<const unsigned char *>(buf) + len);
    uint16_t seq = 0;
    // Bytes 6 and 7 of an ICMP echo hold the sequence number. They are read without swapping, so
    // the log shows the number as a sender that stored it in host order knows it. A shorter packet
    // is logged as 0.
    if (len >= 8) memcpy(&seq, pk.data() + 6, 2);
    char addr[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &to->sin_addr, addr, sizeof addr);
    fake_.log.push_back(std::string("sendto ") + addr + " seq=" + std::to_string(seq));
    sent.push_back(pk);
    bool answer = false;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // The reply is queued before send_errno is looked at, so a failing send also uses up its entry
    // in answers. A request sent at 2000 with the default delay can be received from 2005 on.
    if (answer) deliver(fake_.now_ms + reply_delay_ms, reply_to(pk));
    if (send_errno) {
        errno = send_errno;
        return -1;
    }
    return send_result == -2 ? static_cast<ssize_t>(len) : send_result;
}

ssize_t FakeWlanOs::recv_from(int, void *buf, size_t len, struct sockaddr_in *from) {
    for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
        // Entries that are due come out in the order they were queued, not by time: at 60, one
        // queued first for 50 precedes one queued later for 20.
        if (it->at_ms > fake_.now_ms) continue;
        Incoming in = *it;
        incoming_.erase(it);
        if (in.interrupt) {
            errno = EINTR;
            return -1;
        }
        // As with a datagram socket, what does not fit in the buffer is lost, because the entry is
        // already off the queue.
        size_t n = in.packet.size() < len ? in.packet.size() : len;
        memcpy(buf, in.packet.data(), n);
        memset(from, 0, sizeof *from);
        from->sin_family = AF_INET;
        return static_cast<ssize_t>(n);
    }
    // Nothing due looks like an empty nonblocking socket. The clock does not move here, so a
    // caller that retries must sleep in between.
    errno = EAGAIN;
    return -1;
}

void FakeWlanOs::close_fd(int) { fake_.log.push_back("icmp close"); }

int FakeWlanOs::resolve(const char *host, int *family, struct in_addr *addr, std::string *cn) {
    auto it = names.find(host);
    if (it == names.end()) return -1;
    *family = resolve_family;
    inet_pton(AF_INET, it->second.c_str(), addr);
    auto c = canon.find(host);
    *cn = c != canon.end() ? c->second : host;
    return 0;
}

int FakeWlanOs::reverse_name(struct in_addr addr, std::string *name) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, text, sizeof text);
    auto it = reverse.find(text);
    if (it == reverse.end()) return -1;
    *name = it->second;
    return 0;
}

void FakeWlanOs::ignore_sigint() { fake_.log.push_back("ignore SIGINT"); }

void FakeWlanOs::restore_sigint() { fake_.log.push_back("restore SIGINT"); }

void FakeWlanOs::default_sigint() { fake_.log.push_back("default SIGINT"); }

void FakeWlanOs::set_alarm_handler(void (*handler)(int)) { handler_ = handler; }

void FakeWlanOs::alarm(unsigned sec) {
    fake_.log.push_back("alarm " + std::to_string(sec));
    // Each call outdates the events of earlier ones, which cannot be taken back from the OsFake.
    // After alarm(5) at 0 s and alarm(3) at 1 s, the event at 4 s fires and the one at 5 s finds
    // an older number and does nothing. alarm(0) cancels in the same way.
    unsigned gen = ++alarm_gen_;
    alarm_gen_armed_ = sec > 0;
    if (sec == 0) return;
    std::weak_ptr<int> alive = alive_;
    fake_.at(fake_.now_ms + static_cast<long long>(sec) * 1000, [this, gen, alive] {
        // The expiry test must stay first: the other two read members of an object that may be
        // gone.
        if (alive.expired() || gen != alarm_gen_ || !handler_) return;
        // Cleared before the handler runs, since the handler may set a new alarm and that one must
        // stay armed.
        alarm_gen_armed_ = false;
        handler_(SIGALRM);
    });
}

int FakeWlanOs::hwaddr(const char *, unsigned char out[6]) {
    // wifiGetMac prints errno for result 2 only, so only that result sets it.
    if (hwaddr_rc == 2) errno = EMFILE;
    if (hwaddr_rc != 0) return hwaddr_rc;
    memcpy(out, mac, 6);
    return 0;
}
