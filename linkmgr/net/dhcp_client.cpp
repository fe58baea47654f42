#include "dhcp_client.h"

#include <signal.h>
#include <stdio.h>

#include <string>

#include "log.h"
#include "net_values.h"
#include "os.h"
#include "proc_lookup.h"
#include "proc_signal.h"
#include "settings.h"

namespace {

const char kPidFile[] = "/tmp/run/udhcpc.pid";
// The renew sequence's bound between release and renew.
constexpr unsigned kRenewGapMs = 100;

enum SignalState { kSignalTaken, kSignalNotYet, kSignalUnknown };

// Whether pid has taken sig: no longer pending, and asleep since. A process
// can only go back to sleep after the handler ran. Pending is read before
// the state: in the other order a process seen asleep with the signal still
// pending, then woken, would pass.
SignalState signal_state(int pid, int sig) {
    char path[32];
    std::string text;
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    uint64_t pending;
    if (os().read_file(path, &text, 8192) != 0 ||
        proc_status_pending(text.data(), text.size(), &pending) != 0)
        return kSignalUnknown;
    if (pending & proc_signal_bit(sig)) return kSignalNotYet;
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    char state;
    if (os().read_file(path, &text, 1024) != 0 ||
        proc_stat_state(text.data(), text.size(), &state) != 0)
        return kSignalUnknown;
    return state == 'S' ? kSignalTaken : kSignalNotYet;
}

// Waits, at most limit_ms, until pid has taken sig; a process /proc cannot
// show waits the whole limit, as the fixed pause did.
void wait_signal_taken(int pid, int sig, unsigned limit_ms) {
    long long start = os().monotonic_ms();
    for (;;) {
        SignalState st = signal_state(pid, sig);
        if (st == kSignalTaken) return;
        long long spent = os().monotonic_ms() - start;
        if (spent < 0) spent = 0;
        if (spent >= limit_ms) return;
        if (st == kSignalUnknown) {
            os().sleep_ms(static_cast<unsigned>(limit_ms - spent));
            return;
        }
        os().sleep_ms(1);
    }
}

}  // namespace

void dhcp_renew(int pid) {
    os().kill(pid, SIGUSR2);
    // udhcpc's handlers queue signals on a self-pipe in the order they run,
    // but two pending at once are delivered lowest number first (SIGUSR1):
    // the renew goes only once the release is queued.
    wait_signal_taken(pid, SIGUSR2, kRenewGapMs);
    os().kill(pid, SIGUSR1);
}

void cellular_dhcp_pattern(char *buf, int size) {
    char ifname[kIfNameLen];
    module_interface_name(ifname);
    snprintf(buf, static_cast<size_t>(size), "udhcpc -i %s -p %s", ifname, kPidFile);
}

void ReleaseWifiDhcp() {
    int type = settings_int("wifi_connect_type", "1");
    log_gated("netswitch ReleaseWifiDhcp wifi connectType=%d\n", type);
    if (type != 1) {
        log_gated("netswitch ReleaseWifiDhcp udhcpc not found!!\n");
        return;
    }
    int pid = get_pid_first("udhcpc -i wlan0");
    log_gated("netswitch ReleaseWifiDhcp pid:%d\n", pid);
    if (pid >= 1) os().kill(pid, SIGUSR2);
}

void ReleaseNetDhcp() {
    int type = settings_int("wired_connect_type", "0");
    if (type != 1) {
        log_gated("netswitch ReleaseNetDhcp connectType=%d\n", type);
        return;
    }
    int pid = get_pid_first("udhcpc -i eth0");
    log_gated("netswitch ReleaseNetDhcp pid:%d\n", pid);
    if (pid >= 1) os().kill(pid, SIGUSR2);
}

void Release4GDhcp() {
    char pattern[64];
    cellular_dhcp_pattern(pattern, sizeof pattern);
    log_gated("Release4GDhcp qure %s\n", pattern);
    int ps_pid = get_pid_first(pattern);
    if (ps_pid < 1) return;
    int file_pid = get_udhcpc_pid();
    log_gated("netswitch Release4GDhcp get_udhcpc_pid pid=%d \n", file_pid);
    log_gated("netswitch Release4GDhcp ps pid=%d \n", ps_pid);
    if (file_pid >= 1 && file_pid == ps_pid) {
        log_gated("netswitch Release4GDhcp kill %d \n", file_pid);
        os().kill(file_pid, SIGUSR2);
        return;
    }
    log_gated("netswitch Release4GDhcp done \n");
}

void reset4GDhcp() {
    char pattern[64];
    cellular_dhcp_pattern(pattern, sizeof pattern);
    log_gated("reset4GDhcp qure %s\n", pattern);
    int ps_pid = get_pid_first(pattern);
    if (ps_pid < 1) {
        log_gated("netswitch udhcpc -i wan0 -p /tmp/run/udhcpc.pid not start\n");
        return;
    }
    int file_pid = get_udhcpc_pid();
    log_gated("netswitch reset4GDhcp get_udhcpc_pid pid=%d \n", file_pid);
    log_gated("netswitch reset4GDhcp ps pid=%d \n", ps_pid);
    if (file_pid >= 1 && file_pid == ps_pid) {
        log_gated("netswitch reset4GDhcp SIGUSR1 %d \n", file_pid);
        dhcp_renew(file_pid);
        return;
    }
    log_gated("netswitch reset4GDhcp error \n");
}

void renewWiredLease() {
    int pid = get_pid_first("udhcpc -i eth0");
    if (pid >= 1) dhcp_renew(pid);
}
