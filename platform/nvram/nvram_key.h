// Key and value rules of the store, shared by the library and the nvram tool
// so both refuse exactly the same input.
#pragma once

#include <string.h>

#include "nvram.h"

// Length of a valid key, or -1: 1 to NVRAM_KEY_MAX bytes, no '=' (it splits
// "KEY=VALUE" lines) and no control characters (they would garble those lines).
static inline int nvram_key_len(const char *key)
{
    if (!key)
        return -1;
    size_t n = 0;
    for (; n <= NVRAM_KEY_MAX && key[n]; n++) {
        unsigned char c = (unsigned char)key[n];
        if (c < 0x20 || c == 0x7f || c == '=')
            return -1;
    }
    if (n == 0 || n > NVRAM_KEY_MAX)
        return -1;
    return (int)n;
}

// Length of a valid value (any text up to NVRAM_VALUE_MAX bytes), or -1.
static inline int nvram_value_len(const char *value)
{
    if (!value)
        return -1;
    size_t n = strnlen(value, NVRAM_VALUE_MAX + 1);
    return n > NVRAM_VALUE_MAX ? -1 : (int)n;
}
