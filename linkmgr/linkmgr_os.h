// linkmgr's OS seam: the Linux one plus the command relay.
#pragma once

#include "os_linux.h"

struct OsLinkmgr : OsLinux {
    int relay_request(const char *text, int timeout_s) override;
};
