// One IcmpPing call on a real raw socket, for the sandbox test:
//   wlanmgr_icmp_probe HOST   ->  the prober's output, then "result=N ms=M"
#include <stdio.h>

#include "icmp_ping.h"
#include "os.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wlanmgr_icmp_probe HOST\n");
        return 2;
    }
    long long start = os().monotonic_ms();
    int result = IcmpPing(1, 60, argv[1]);
    printf("result=%d ms=%lld\n", result, os().monotonic_ms() - start);
    return 0;
}
