// The relay's request line: bytes as a client sent them -> what to do.
#pragma once

#include <stddef.h>

// Longest request the relay reads, CR LF included: the client's buffer holds
// 128 bytes with the terminating NUL.
constexpr size_t kRequestMax = 127;
// Longest command text (the request without its CR LF).
constexpr size_t kCommandMax = kRequestMax - 2;

enum RequestKind {
    REQUEST_INCOMPLETE,  // no CR LF yet and still room for one: read on
    REQUEST_COMMAND,     // a shell command line
    REQUEST_WIFI_STAT,   // the "GET_WIFI_STAT" query
    REQUEST_MALFORMED,   // never run; the client gets -1
};

enum RequestFault {
    REQUEST_OK,
    REQUEST_TOO_LONG,  // no CR LF within kRequestMax bytes
    REQUEST_EMPTY,     // CR LF alone
    REQUEST_NUL,       // a NUL byte would cut the command the shell sees
};

struct Request {
    RequestKind kind;
    RequestFault fault;
    char text[kCommandMax + 1];  // the command (REQUEST_COMMAND), NUL-terminated
};

// Classifies the bytes received so far on one connection. The request is
// everything before the first CR LF; bytes after it are ignored. A caller
// that meets end of input or its deadline on REQUEST_INCOMPLETE treats the
// request as malformed (no CR LF). Pure; ret is always filled in.
RequestKind request_parse(const char *buf, size_t len, Request *ret);

// "too long", "empty", ... for messages.
const char *request_fault_to_string(RequestFault fault);
