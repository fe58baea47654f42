// Settings text through the reachability target and number readers.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "reach_config.h"

// Feeds arbitrary text, which c_str ends at its first NUL, to the target and number readers and
// traps when a result leaves its range or a failed parse still reports targets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    uint32_t out[kReachTargetsMax];
    // Starts out of range, so a reader that leaves the count unset traps below.
    int n = -1;
    int rc = reach_parse_targets(text.c_str(), out, &n);
    if (n < 0 || n > kReachTargetsMax || (rc != 0 && n != 0)) __builtin_trap();
    for (int i = 0; i < n; i++)
        if (out[i] == 0 || out[i] == 0xffffffffu) __builtin_trap();
    long v = 0;
    if (reach_parse_number(text.c_str(), 1, 3600, &v) == 0 && (v < 1 || v > 3600)) __builtin_trap();
    return 0;
}
