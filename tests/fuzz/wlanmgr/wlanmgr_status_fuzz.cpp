// `wpa_cli status` output as wlanmgr reads it (the state and the address
// line): checked against a reference reading of whole lines.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "join_reason.h"
#include "station.h"

// Traps when either status reader disagrees with a plain line-by-line reading done here. The code
// comes from the first "wpa_state=" line alone, while the address flag may come from whichever
// line holds an address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    int code = wifiStatusCode(text);
    int want = 5;
    int want_address = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // The prefix is 11 long, so a bare "ip_address=" with no value does not count.
        if (line.size() > 11 && line.compare(0, 11, "ip_address=") == 0) want_address = 1;
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    if (wifiStatusHasAddress(text) != want_address) __builtin_trap();
    for (size_t at = 0; at <= text.size();) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind("wpa_state=", 0) == 0) {
            std::string state = line.substr(10);
            // The order decides when a state holds several names: "SCANNING COMPLETED" gives 1,
            // not 2. An unknown state gives 5, as does text without a state line.
            want = state.find("DISCONNECTED") != std::string::npos ? 0
                   : state.find("SCANNING") != std::string::npos  ? 1
                   : state.find("COMPLETED") != std::string::npos ? 2
                   : state.find("INACTIVE") != std::string::npos  ? 4
                   : state.find("ASSOCIATING") != std::string::npos ? 6
                                                                    : 5;
            // Later state lines are ignored, even if this one was unknown.
            break;
        }
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    if (code != want) __builtin_trap();
    return 0;
}
