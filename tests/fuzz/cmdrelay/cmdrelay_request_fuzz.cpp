// libFuzzer target: the relay's request line parser.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "request_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *buf = reinterpret_cast<const char *>(data);
    Request req;
    RequestKind kind = request_parse(buf, size, &req);
    if (kind != req.kind) abort();
    switch (kind) {
    case REQUEST_INCOMPLETE:
        // Only while a CR LF could still come within the limit.
        if (size >= kRequestMax) abort();
        break;
    case REQUEST_COMMAND: {
        // The text is exactly what preceded the first CR LF, and it fits.
        size_t n = strlen(req.text);
        if (n == 0 || n > kCommandMax || n + 2 > size) abort();
        if (memcmp(req.text, buf, n) != 0 || buf[n] != '\r' || buf[n + 1] != '\n') abort();
        if (strstr(req.text, "\r\n") != nullptr) abort();
        break;
    }
    case REQUEST_WIFI_STAT:
        if (size < 15 || memcmp(buf, "GET_WIFI_STAT\r\n", 15) != 0) abort();
        break;
    case REQUEST_MALFORMED:
        if (req.fault == REQUEST_OK) abort();
        break;
    }
    return 0;
}
