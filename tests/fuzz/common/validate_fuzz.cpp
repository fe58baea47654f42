// Settings values as command lines and resolver files get them: whatever the
// checks accept must mean the same to the tools and stay one plain word.
#include <arpa/inet.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "validate.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool has_any(const std::string &s, const char *chars) { return s.find_first_of(chars) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string s(reinterpret_cast<const char *>(data), size);
    s = s.substr(0, s.find('\0'));
    const char *t = s.c_str();

    // A dotted quad reads the same to inet_pton (no octal, no short forms)
    // and to inet_aton, which route and ifconfig use.
    struct in_addr pton, aton;
    bool dotted = is_ipv4_dotted(t);
    check(dotted == (inet_pton(AF_INET, t, &pton) == 1));
    if (dotted) {
        check(inet_aton(t, &aton) == 1 && aton.s_addr == pton.s_addr);
        check(s.size() <= 15 && s[0] != '-');
    }

    if (is_ip_address(t)) {
        check(!s.empty() && s[0] != '-' && !has_any(s, " \t\r\n\v\f;$`|&<>()#'\"\\%/"));
    }

    if (is_ifname(t)) {
        check(s.size() >= 1 && s.size() <= 15 && s[0] != '-' && s != "." && s != "..");
        check(!has_any(s, " \t\r\n\v\f/:;$`|&<>()#'\"\\%*?"));
    }

    if (is_single_line(t)) check(!has_any(s, "\r\n"));
    return 0;
}
