// Line search over the kernel's mount and disk tables.
#pragma once

#include <stddef.h>

#include <string>

// 1 when some line of text contains needle, else 0. Lines are read as a
// 1023-byte fgets buffer reads them: a longer line is searched in pieces.
int line_search_text(const std::string &text, const char *needle);
