// libFuzzer target: the reader of `wpa_cli status` output.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "wpa_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *buf = reinterpret_cast<const char *>(data);
    int r = wpa_status_parse(buf, size);
    if (r != kWifiConnected && r != kWifiNotConnected) abort();
    // Connected needs both lines whole.
    if (r == kWifiConnected) {
        std::string s(buf, size);
        if (s.find("wpa_state=COMPLETED") == std::string::npos ||
            s.find("ip_address=") == std::string::npos)
            abort();
    }
    return 0;
}
