// wlanmgr's own effects, beside the common seam: the ICMP prober's raw socket,
// its alarm and signals, name look-ups, and the adapter's hardware address.
// Same pattern as os(): the logic calls wlan_os(), main() keeps the Linux
// implementation, unit tests install a fake and run the prober in virtual time.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "settings_watch.h"

// What lstat(2) says of a path, without following a link.
struct WlanPathInfo {
    enum Kind { kMissing, kFile, kDir, kLink, kOther } kind;
    unsigned uid;
    unsigned mode;  // permission bits
};

struct WlanOs : SettingsChangeWait {
    virtual ~WlanOs() = default;

    // getpid(2), geteuid(2).
    virtual int getpid() = 0;
    virtual unsigned euid() = 0;

    // --- processes and files ----------------------------------------------------
    // Runs argv (no shell) with input on its standard input and collects its
    // standard output (at most max bytes). -1 when it cannot be started, else
    // its wait status. Keeps secrets out of the process table.
    virtual int pipe_input(const std::vector<std::string> &argv, const std::string &input,
                           std::string *out, size_t max) = 0;
    // lstat(2) of path; kMissing when it cannot be examined.
    virtual WlanPathInfo path_info(const char *path) = 0;
    // Moves whatever is at path (file, link or directory) into a new directory
    // of its own that only root can enter; its new name goes to aside. 0, or -1.
    virtual int set_aside(const char *path, std::string *aside) = 0;

    // One request to the supplicant's control socket dir/iface, as
    // wpa_ctrl_request: 0 with the reply, -1 with an errno value in *why.
    virtual int ctrl_request(const char *dir, const char *iface, const char *request,
                             std::string *reply, unsigned wait_ms, int *why) = 0;

    // The settings-write wait is SettingsChangeWait::wait_settings_change.

    // --- ICMP prober -------------------------------------------------------
    // A raw ICMP socket (AF_INET, SOCK_RAW, IPPROTO_ICMP); -1 with errno.
    virtual int icmp_open() = 0;
    // SO_BROADCAST on and SO_RCVBUF = bytes; results are of no interest.
    virtual void icmp_options(int fd, int rcvbuf) = 0;
    // Descriptor flags set to O_NONBLOCK alone; 0, or -1 with errno.
    virtual int set_nonblock(int fd) = 0;
    // sendto(2); -1 with errno.
    virtual ssize_t send_to(int fd, const void *buf, size_t len, const struct sockaddr_in *to) = 0;
    // recvfrom(2) without waiting; -1 with errno (EAGAIN when nothing came).
    virtual ssize_t recv_from(int fd, void *buf, size_t len, struct sockaddr_in *from) = 0;
    virtual void close_fd(int fd) = 0;
    // IPv4 host name look-up: 0 with the family and the first address (at most
    // 4 bytes) and the canonical name; -1 when the name does not resolve.
    virtual int resolve(const char *host, int *family, struct in_addr *addr,
                        std::string *canon) = 0;
    // Reverse look-up: 0 with the name, -1 when there is none.
    virtual int reverse_name(struct in_addr addr, std::string *name) = 0;
    // SIGINT ignored from now on; the disposition found is kept for restore_sigint.
    virtual void ignore_sigint() = 0;
    // SIGINT back to what ignore_sigint found.
    virtual void restore_sigint() = 0;
    // SIGINT to its default action (a program started from a background shell
    // line inherits it ignored, and so would every child).
    virtual void default_sigint() = 0;
    // handler for SIGALRM.
    virtual void set_alarm_handler(void (*handler)(int)) = 0;
    // alarm(2): SIGALRM after sec seconds; 0 cancels.
    virtual void alarm(unsigned sec) = 0;

    // --- adapter -------------------------------------------------------------
    // Hardware address of ifname (SIOCGIFHWADDR on an IPv4 stream socket):
    // 0 with six bytes in mac; 2 when the socket cannot be opened (errno
    // set); 3 when the kernel does not answer the query.
    virtual int hwaddr(const char *ifname, unsigned char mac[6]) = 0;
};

// The process-wide seam; the Linux implementation unless a test installed another.
WlanOs &wlan_os();
// Installs another implementation (null: back to Linux); returns the previous one.
WlanOs *wlan_os_install(WlanOs *impl);

struct WlanOsLinux : WlanOs {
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
    int hwaddr(const char *ifname, unsigned char mac[6]) override;

private:
    SettingsWatch watch_;
    struct sigaction saved_sigint_ = {};  // what ignore_sigint found
    bool sigint_saved_ = false;
};
