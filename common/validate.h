// Checks for settings values before they go into command lines or files.
#pragma once

// A dotted-quad IPv4 address: four decimal numbers 0-255 of 1 to 3 digits,
// separated by single dots, nothing else (no sign, blank or line end).
bool is_ipv4_dotted(const char *text);
// A plain interface name: 1 to 15 characters, each a letter, a digit, '.', '-' or '_'.
bool is_ifname(const char *text);
// Text without line breaks or other control characters, so it stays one line.
bool is_single_line(const char *text);
