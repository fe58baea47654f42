// One IcmpPing call on a real raw socket, for the sandbox test:
//   wlanmgr_icmp_probe HOST   ->  the prober's output, then "result=N ms=M",
//   then "child_sigign=HEX": the signals a program started afterwards ignores.
#include <signal.h>
#include <stdio.h>

#include <string>

#include "icmp_ping.h"
#include "os.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wlanmgr_icmp_probe HOST\n");
        return 2;
    }
    signal(SIGINT, SIG_DFL);  // as wlanmgr starts
    long long start = os().monotonic_ms();
    int result = IcmpPing(1, 60, argv[1]);
    printf("result=%d ms=%lld\n", result, os().monotonic_ms() - start);
    std::string ign;
    os().pipe_read("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status", &ign, 64);
    printf("child_sigign=%s", ign.c_str());
    return 0;
}
