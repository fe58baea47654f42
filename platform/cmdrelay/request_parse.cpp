/*
 * Classifies a request line from the bytes gathered so far. It keeps no state between calls, so a
 * caller that has read more passes the whole buffer again from its start. Outcomes leave through
 * finish, which sets kind and fault together.
 */
#include "request_parse.h"

#include <string.h>

namespace {

const char kWifiStat[] = "GET_WIFI_STAT";

RequestKind finish(Request *ret, RequestKind kind, RequestFault fault) {
    ret->kind = kind;
    ret->fault = fault;
    return kind;
}

}  // namespace

RequestKind request_parse(const char *buf, size_t len, Request *ret) {
    ret->text[0] = '\0';
    size_t scan = len < kRequestMax ? len : kRequestMax;
    size_t end = 0;
    bool found = false;
    // Written as i + 1 < scan because scan - 1 would wrap at len 0. A CR in last place stays
    // unmatched until its LF arrives.
    for (size_t i = 0; i + 1 < scan; i++) {
        if (buf[i] == '\r' && buf[i + 1] == '\n') {
            end = i;
            found = true;
            break;
        }
    }
    if (!found) {
        if (len < kRequestMax) return finish(ret, REQUEST_INCOMPLETE, REQUEST_OK);
        return finish(ret, REQUEST_MALFORMED, REQUEST_TOO_LONG);
    }
    if (end == 0) return finish(ret, REQUEST_MALFORMED, REQUEST_EMPTY);
    if (memchr(buf, '\0', end) != nullptr) return finish(ret, REQUEST_MALFORMED, REQUEST_NUL);
    // The length must match too: "GET_WIFI_STAT" plus a blank is 14 bytes, not 13, and goes on as
    // a command.
    if (end == sizeof kWifiStat - 1 && memcmp(buf, kWifiStat, end) == 0)
        return finish(ret, REQUEST_WIFI_STAT, REQUEST_OK);
    // end <= kRequestMax - 2 == kCommandMax, so the text always fits.
    memcpy(ret->text, buf, end);
    ret->text[end] = '\0';
    return finish(ret, REQUEST_COMMAND, REQUEST_OK);
}

const char *request_fault_to_string(RequestFault fault) {
    switch (fault) {
    case REQUEST_OK: return "ok";
    case REQUEST_TOO_LONG: return "too long or no CR LF";
    case REQUEST_EMPTY: return "empty";
    case REQUEST_NUL: return "NUL byte";
    }
    return "?";
}
