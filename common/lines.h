// Line-by-line reading of collected text with the semantics of fgets(3) on a
// buffer of a given size, so parsers behave exactly like a read loop would
// (a line longer than the buffer arrives in pieces).
#pragma once

#include <stddef.h>

#include <string>

// Copies the next piece into buf (NUL-terminated): up to size-1 bytes, ending
// after a '\n' if one comes first. Returns false at the end of the text.
bool next_line(const std::string &text, size_t *pos, char *buf, size_t size);
