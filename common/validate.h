// Checks for settings values before they go into command lines or files.
#pragma once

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
