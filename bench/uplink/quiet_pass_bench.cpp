// CPU time of the uplink loop's quiet pass on the live device state (run by
// quiet_pass.sh inside the device sandbox once wired is active and confirmed):
// the real seam, but without the pass's 5 s pause. Prints per-pass thread CPU
// time (median, 90th percentile, minimum) over the passes, then, as a control,
// the scheduler's run time charged to a thread that only wakes from a 1 s
// sleep (what every pass of a sleeping loop costs on this machine).
//   quiet_pass_bench [passes] [idle wakes]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "linkmgr_os.h"
#include "netswitch.h"

namespace {

struct NoPauseOs : OsLinkmgr {
    unsigned pauses = 0;
    void sleep_ms(unsigned) override { pauses++; }
    // The pass's pauses as plain sleeps (skipped above), not waits on the
    // kernel's link events.
    const char *setting_get(const char *key) override {
        if (strcmp(key, "link_event_wake") == 0) return "0";
        return OsLinkmgr::setting_get(key);
    }
};

// Run time of the calling thread as the scheduler accounts it (ns).
long long schedstat_ns() {
    FILE *f = fopen("/proc/thread-self/schedstat", "re");
    if (!f) return 0;
    long long v = 0;
    if (fscanf(f, "%lld", &v) != 1) v = 0;
    fclose(f);
    return v;
}

long long thread_cpu_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char **argv) {
    int passes = argc > 1 ? atoi(argv[1]) : 1000;
    if (passes < 1) passes = 1;
    static NoPauseOs quiet_os;
    os_install(&quiet_os);
    NetSwitch ns;
    ns.curLink = kUplinkWired;
    snprintf(ns.lan.default_route_for_lan, sizeof ns.lan.default_route_for_lan, "eth0");
    // One pass to warm caches and confirm the state is quiet.
    netSwitchPass(ns);
    if (ns.curLink != kUplinkWired || quiet_os.pauses != 1) {
        fprintf(stderr, "quiet_pass_bench: the device is not in a quiet wired state\n");
        return 1;
    }
    std::vector<long long> ns_per_pass;
    ns_per_pass.reserve(static_cast<size_t>(passes));
    for (int i = 0; i < passes; i++) {
        long long t0 = thread_cpu_ns();
        netSwitchPass(ns);
        ns_per_pass.push_back(thread_cpu_ns() - t0);
    }
    if (quiet_os.pauses != static_cast<unsigned>(passes) + 1) {
        fprintf(stderr, "quiet_pass_bench: a pass was not quiet\n");
        return 1;
    }
    std::sort(ns_per_pass.begin(), ns_per_pass.end());
    printf("quiet pass (no pause), thread CPU over %d passes: median %lld us, p90 %lld us, min %lld us\n",
           passes, ns_per_pass[ns_per_pass.size() / 2] / 1000,
           ns_per_pass[ns_per_pass.size() * 9 / 10] / 1000, ns_per_pass.front() / 1000);
    int wakes = argc > 2 ? atoi(argv[2]) : 0;
    if (wakes > 0) {
        long long r0 = schedstat_ns();
        for (int i = 0; i < wakes; i++) {
            struct timespec ts = {1, 0};
            clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        }
        printf("control: a thread that only sleeps 1 s and wakes is charged %lld us per wake (%d wakes)\n",
               (schedstat_ns() - r0) / wakes / 1000, wakes);
    }
    return 0;
}
