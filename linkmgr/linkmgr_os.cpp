/*
 * Hands relay requests to the command-relay client, text and time-out unchanged.
 */
#include "linkmgr_os.h"

#include "cmdrelay_client.h"

int OsLinkmgr::relay_request(const char *text, int timeout_s) {
    return cmdrelay_request(text, timeout_s);
}
