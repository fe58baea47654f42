// Reading an echo reply: a pure function of the prober's state and the bytes
// received, whose only effects are on that state and the text it returns.
#pragma once

#include <netinet/in.h>
#include <stddef.h>

#include <string>

#include "icmp_ping.h"

enum {
    kReplyIgnored = 0,    // too short, malformed, not an echo reply, or not ours
    kReplyAccepted = 1,   // counted in nreceived
    kReplyDuplicate = 2,  // ours, its sequence number seen before: not counted
};

// Looks at a packet of n bytes (IP header first). Every read stays within the
// n bytes. What the prober prints for it is appended to out.
int HandleReply(IcmpProber *p, const unsigned char *buf, size_t n, std::string *out);
// "name (a.b.c.d)" when the address has a name, else "a.b.c.d"; at most 255 characters.
std::string AddrText(struct in_addr addr);
