// One control socket request, for the sandbox test against the real
// supplicant:
//   wlanmgr_ctrl_ask DIR IFACE REQUEST  ->  the reply as received (status 0),
//   or "why=N" (the errno value; status 1).
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "wpa_ctrl.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: wlanmgr_ctrl_ask DIR IFACE REQUEST\n");
        return 2;
    }
    std::string reply;
    int why = 0;
    if (wpa_ctrl_request(argv[1], argv[2], argv[3], &reply, kWpaCtrlWaitMs, &why) != 0) {
        printf("why=%d\n", why);
        return 1;
    }
    fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}
