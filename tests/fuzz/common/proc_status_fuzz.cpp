// /proc/PID/status text through the owner check's parser: it reads nothing
// past the length, and a uid it reports is the first "Uid:" line's own.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "proc_lookup.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy: ASan catches a read past the end.
    std::vector<char> buf(data, data + size);
    uid_t r = 7, e = 7;
    int rc = proc_status_uids(buf.data(), size, &r, &e);
    check(rc == 0 || rc == -1);
    if (rc != 0) return 0;
    // The first line that starts with "Uid:" holds the two numbers.
    std::string text(buf.begin(), buf.end());
    size_t at = 0;
    if (text.compare(0, 4, "Uid:") != 0) {
        at = text.find("\nUid:");
        check(at != std::string::npos);
        at++;
    }
    std::string line = text.substr(at + 4, text.find('\n', at) - at - 4);
    char *end;
    unsigned long long real = strtoull(line.c_str(), &end, 10);
    unsigned long long eff = strtoull(end, &end, 10);
    check(real == r && eff == e);
    return 0;
}
