// Fake of wlanmgr's seam for unit tests, in the virtual time of an OsFake.
// Effects go into the OsFake's transcript:
//   "icmp open" / "icmp close" / "icmp options <rcvbuf>" / "icmp nonblock"
//   "sendto <addr> seq=<n>"   (one echo request)
//   "alarm <sec>" / "ignore SIGINT" / "restore SIGINT" / "default SIGINT"
//   "stdin: <text>", then "pipe: <args>"  (pipe_input; output from the OsFake's scripts)
//   "set aside <path>"
//   "ctrl: <dir>/<iface> <request>"  (one control socket request)
//   "store wait <ms>: written|timeout|no watch"  (wait_settings_change)
// Echo replies are scripted: answer(true/false) per request sent, or packets
// queued at a virtual time with deliver().
#pragma once

#include <errno.h>
#include <netinet/in.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "os_fake.h"
#include "wlanmgr_os.h"

struct FakeWlanOs : WlanOs {
    explicit FakeWlanOs(OsFake &fake);
    ~FakeWlanOs() override;  // restores the previous seam

    // --- state a test sets up ---------------------------------------------
    int pid = 4321;
    int open_errno = 0;          // icmp_open fails with it when set
    bool nonblock_fails = false;
    int send_result = -2;        // -2: the full length; else returned as is
    int send_errno = 0;
    // One entry per request sent: whether the host answers it (missing: no).
    std::deque<bool> answers;
    long long reply_delay_ms = 5;
    // Packets (IP header first) handed to the prober from a virtual time on.
    void deliver(long long at_ms, const std::vector<unsigned char> &packet);
    // A receive interrupted by a signal at that virtual time.
    void interrupt_at(long long at_ms);
    std::map<std::string, std::string> names;      // host name -> dotted address
    std::map<std::string, std::string> canon;      // host name -> canonical name
    std::map<std::string, std::string> reverse;    // dotted address -> name
    int resolve_family = AF_INET;
    int hwaddr_rc = 0;
    unsigned char mac[6] = {0x00, 0xe0, 0x4c, 0x81, 0x92, 0xa3};
    unsigned uid = 0;
    // lstat results by path; a path not listed is described from the OsFake:
    // a symlink, a file (root, 0600) or a directory (root, 0755), else missing.
    std::map<std::string, WlanPathInfo> paths;
    bool set_aside_fails = false;
    // Control socket replies by request; a request not listed fails with
    // ctrl_why (default: no socket there, as before a supplicant runs).
    std::map<std::string, std::string> ctrl;
    int ctrl_why = ENOENT;
    // Without a watch (the default) the loop polls, as it always did.
    bool watch = false;
    // A write to the store at that virtual time: fn changes the settings,
    // and a wait on the store wakes.
    void store_write_at(long long at_ms, std::function<void()> fn);
    std::string last_input;  // standard input of the latest pipe_input

    // --- what happened ---------------------------------------------------------
    std::vector<std::vector<unsigned char>> sent;  // echo requests, 64 bytes each
    bool alarm_armed() const { return alarm_gen_armed_; }

    // An echo reply to request: IP header of ihl*4 bytes (options as given,
    // zero-padded), then the request with type 0.
    static std::vector<unsigned char> reply_to(const std::vector<unsigned char> &request,
                                               const std::vector<unsigned char> &options = {});

    // --- WlanOs -------------------------------------------------------------------
    int getpid() override;
    unsigned euid() override;
    int pipe_input(const std::vector<std::string> &argv, const std::string &input, std::string *out,
                   size_t max) override;
    WlanPathInfo path_info(const char *path) override;
    int set_aside(const char *path, std::string *aside) override;
    int ctrl_request(const char *dir, const char *iface, const char *request, std::string *reply,
                     unsigned wait_ms, int *why) override;
    int wait_settings_change(unsigned timeout_ms) override;
    int icmp_open() override;
    void icmp_options(int fd, int rcvbuf) override;
    int set_nonblock(int fd) override;
    ssize_t send_to(int fd, const void *buf, size_t len, const struct sockaddr_in *to) override;
    ssize_t recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) override;
    void close_fd(int fd) override;
    int resolve(const char *host, int *family, struct in_addr *addr, std::string *canon) override;
    int reverse_name(struct in_addr addr, std::string *name) override;
    void ignore_sigint() override;
    void restore_sigint() override;
    void default_sigint() override;
    void set_alarm_handler(void (*handler)(int)) override;
    void alarm(unsigned sec) override;
    int hwaddr(const char *ifname, unsigned char out[6]) override;

private:
    struct Incoming {
        long long at_ms;
        bool interrupt;
        std::vector<unsigned char> packet;
    };
    OsFake &fake_;
    WlanOs *prev_;
    std::vector<Incoming> incoming_;
    std::multiset<long long> store_writes_;
    void (*handler_)(int) = nullptr;
    unsigned alarm_gen_ = 0;
    bool alarm_gen_armed_ = false;
    // Alarm events left in the OsFake must not reach a destroyed fake.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
