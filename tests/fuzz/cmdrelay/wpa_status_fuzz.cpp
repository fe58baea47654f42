// libFuzzer target: the reader of `wpa_cli status` output.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "wpa_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *buf = reinterpret_cast<const char *>(data);
    int r = wpa_status_parse(buf, size);
    if (r != kWifiConnected && r != kWifiNotConnected) abort();
    // Reference: some LF-terminated line, less one trailing CR, is the state.
    std::string s(buf, size);
    bool whole = false;
    for (size_t at = 0, nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = s.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "wpa_state=COMPLETED") whole = true;
    }
    if ((r == kWifiConnected) != whole) abort();
    return 0;
}
