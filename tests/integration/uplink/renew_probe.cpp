// Sends the uplink loop's renew sequence to one DHCP client and prints how
// long the release-to-renew gap took: renew_probe PID
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dhcp_client.h"

namespace {

long long now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char **argv) {
    int pid = argc == 2 ? atoi(argv[1]) : 0;
    if (pid < 1) {
        fprintf(stderr, "usage: renew_probe PID\n");
        return 2;
    }
    long long start = now_us();
    dhcp_renew(pid);
    printf("renew sequence %lld us\n", now_us() - start);
    return 0;
}
