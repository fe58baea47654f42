// Checks for settings values before they go into command lines or files.
#pragma once

#include <stddef.h>

// A dotted-quad IPv4 address: four decimal numbers 0-255 of 1 to 3 digits,
// separated by single dots, nothing else (no sign, blank or line end). A
// number never starts with 0 unless it is 0 itself: route and inet_aton read
// "010" as octal, so such a value would mean one address here and another
// to the tools.
bool is_ipv4_dotted(const char *text);
// An address a resolver file may name: a dotted quad as above, or an IPv6
// address in its text form (no zone, no prefix length).
bool is_ip_address(const char *text);
// A plain interface name: 1 to 15 characters (IFNAMSIZ with its NUL), each a
// letter, a digit, '.', '-' or '_'; not "." or "..", which name directories
// in paths such as /tmp/<name>/resolv.conf, and not starting with '-', which
// a tool would take for an option.
bool is_ifname(const char *text);
// Text without line breaks or other control characters, so it stays one line.
bool is_single_line(const char *text);
// Bytes of the one printable UTF-8 character at p (n bytes left): 1 for
// printable ASCII, 2 to 4 for a well-formed multi-byte character; 0 for a
// control character (C0, DEL, or C1 U+0080-U+009F, which a terminal may take
// as CSI and the like), a line or paragraph separator, a bidirectional
// override or isolate (which reorder what follows in a viewer), a malformed,
// cut or overlong sequence, a surrogate, or a code point past U+10FFFF.
size_t printable_utf8_char(const unsigned char *p, size_t n);
// Text of at most max_bytes bytes, each character printable as above. Empty
// text is printable.
bool is_printable_text(const char *text, size_t max_bytes);
