#include "uplink_code.h"

const char *uplink_code_to_string(int code) {
    // No default: -Wswitch names a code added without a name here.
    switch (static_cast<UplinkCode>(code)) {
    case kUplinkNone: return "none";
    case kUplinkWired: return "wired";
    case kUplinkWifi: return "wifi";
    case kUplinkCellular: return "cellular";
    }
    return "unknown";
}
