// Settings values as command lines and resolver files get them: whatever the
// checks accept must mean the same to the tools and stay one plain word.
#include <arpa/inet.h>
#include <locale.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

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

    // Printable text is valid UTF-8 (the C library's decoder agrees), holds
    // no C0 or C1 control, DEL or line break, and keeps to its bound.
    static const bool utf8 = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (utf8 && is_printable_text(t, 49)) {
        check(s.size() <= 49 && is_single_line(t));
        mbstate_t st = {};
        const char *p = t;
        wchar_t wc;
        size_t left = s.size();
        while (left > 0) {
            size_t k = mbrtowc(&wc, p, left, &st);
            check(k != static_cast<size_t>(-1) && k != static_cast<size_t>(-2) && k != 0);
            check(!(wc >= 0x80 && wc <= 0x9f) && wc != 0x7f);
            p += k;
            left -= k;
        }
    }
    return 0;
}
