// /proc/PID/status and /proc/PID/stat text through the renew wait's readers.
#include <stddef.h>
#include <stdint.h>

#include "proc_signal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    uint64_t mask = 0;
    (void)proc_status_pending(text, size, &mask);
    char state = 0;
    // Zero promises a state, which must then be an ASCII letter; after another result state is not
    // looked at. The mask above gets no such check.
    if (proc_stat_state(text, size, &state) == 0 &&
        !((state >= 'A' && state <= 'Z') || (state >= 'a' && state <= 'z')))
        __builtin_trap();
    return 0;
}
