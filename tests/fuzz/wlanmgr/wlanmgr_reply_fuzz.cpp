// Received ICMP packets (IP header first) as the prober reads them.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "icmp_reply.h"
#include "wlanmgr_os.h"

namespace {

// No name look-ups while fuzzing: addresses show as dotted quads.
struct NoNames : WlanOsLinux {
    int reverse_name(struct in_addr, std::string *) override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static NoNames os;
    wlan_os_install(&os);
    static IcmpProber p;  // the remembered route carries over, as in the daemon
    p.ident = 0x1234;
    p.nreceived = 0;
    // An exact copy, so reads past the end are caught.
    std::vector<unsigned char> packet(data, data + size);
    std::string out;
    int rc = HandleReply(&p, packet.data(), packet.size(), &out);
    if (rc == kReplyAccepted && p.nreceived != 1) __builtin_trap();
    if (rc != kReplyAccepted && p.nreceived != 0) __builtin_trap();
    if (p.old_rrlen < 0 || p.old_rrlen > kIcmpRouteMax) __builtin_trap();
    return 0;
}
